import { describe, expect, it } from 'vitest';
import { createPageStash, MAX_STASH_CHARS, type StashStore } from '../src/lib/pageStash';

const KEY = 'quorvel:page-stash';

/** Session storage as the engine keeps it for a page, with the quota failure it can raise. */
function memoryStore(initial: Record<string, string> = {}, { quotaChars = Infinity } = {}) {
  const items = new Map(Object.entries(initial));
  const store: StashStore = {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => {
      if (value.length > quotaChars) throw new DOMException('quota', 'QuotaExceededError');
      items.set(key, value);
    },
    removeItem: (key) => void items.delete(key),
  };
  return { store, items };
}

function page(wasDiscarded?: boolean) {
  const target = new EventTarget();
  return {
    wasDiscarded,
    addEventListener: (type: 'freeze', listener: () => void) => target.addEventListener(type, listener),
    freeze: () => target.dispatchEvent(new Event('freeze')),
  };
}

describe('the page stash', () => {
  it('carries the parts a frozen page shows to the page rebuilt after its release, once', () => {
    const { store, items } = memoryStore();
    const before = page();
    const stash = createPageStash(before, store);
    let screen = 'connect';
    stash.keep('screen', () => screen);
    stash.keep('logs', () => ({ entries: [['info', 'line \u001b "quoted" \ud800', 1]], filter: 'all', autoScroll: false }));
    stash.keep('nothing', () => undefined);
    before.freeze();
    // Woken and frozen again: the newer view replaces the older.
    screen = 'logs';
    before.freeze();

    const rebuilt = createPageStash(page(true), store);
    expect(items.has(KEY)).toBe(false);
    expect(rebuilt.restored('screen')).toBe('logs');
    expect(rebuilt.restored('logs')).toEqual({ entries: [['info', 'line \u001b "quoted" \ud800', 1]], filter: 'all', autoScroll: false });
    expect(rebuilt.restored('nothing')).toBeUndefined();

    rebuilt.forget('screen');
    expect(rebuilt.restored('screen')).toBeUndefined();
    expect(rebuilt.restored('logs')).toBeDefined();
    rebuilt.forget();
    expect(rebuilt.restored('logs')).toBeUndefined();
  });

  it.each([
    { page: 'loaded afresh', wasDiscarded: undefined },
    { page: 'reloaded', wasDiscarded: false },
  ])('ignores and clears what an earlier freeze left on a page $page', ({ wasDiscarded }) => {
    const { store, items } = memoryStore({ [KEY]: JSON.stringify({ screen: 'logs' }) });
    const stash = createPageStash(page(wasDiscarded), store);
    expect(stash.restored('screen')).toBeUndefined();
    expect(items.has(KEY)).toBe(false);
  });

  it.each([
    ['text that is no JSON', '{"screen": "logs"'],
    ['an empty text', ''],
    ['a list', '["logs"]'],
    ['null', 'null'],
    ['a plain text', '"logs"'],
    ['a stash too long to be one this page wrote', JSON.stringify({ screen: 'logs', pad: 'x'.repeat(MAX_STASH_CHARS) })],
  ])('restores nothing from %s, and clears it', (_, text) => {
    const { store, items } = memoryStore({ [KEY]: text });
    const stash = createPageStash(page(true), store);
    expect(stash.restored('screen')).toBeUndefined();
    expect(items.has(KEY)).toBe(false);
  });

  it.each([
    { why: 'is over the quota', quotaChars: 1000, size: 2000 },
    { why: 'would be too long to read back', quotaChars: Infinity, size: MAX_STASH_CHARS },
  ])('leaves no stash when the newest $why, rather than an older one', ({ quotaChars, size }) => {
    const { store, items } = memoryStore({}, { quotaChars });
    const frozen = page();
    const stash = createPageStash(frozen, store);
    let pad = '';
    stash.keep('logs', () => pad);
    frozen.freeze();
    expect(items.has(KEY)).toBe(true);
    pad = 'x'.repeat(size);
    expect(() => frozen.freeze()).not.toThrow();
    expect(items.has(KEY)).toBe(false);
  });

  it('stashes the other parts when one fails to say what it shows, and forgets a part that went', () => {
    const { store, items } = memoryStore();
    const frozen = page();
    const stash = createPageStash(frozen, store);
    stash.keep('broken', () => {
      throw new Error('gone');
    });
    stash.keep('cyclic', () => {
      const value: Record<string, unknown> = {};
      value.self = value;
      return value;
    });
    const stop = stash.keep('logs', () => 'entries');
    stash.keep('screen', () => 'logs');
    frozen.freeze();
    expect(items.has(KEY)).toBe(false);

    stash.keep('cyclic', () => undefined);
    stop();
    frozen.freeze();
    expect(JSON.parse(items.get(KEY)!)).toEqual({ screen: 'logs' });
  });

  it('works without session storage, or with one that refuses every use', () => {
    const refusing: StashStore = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      setItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
      removeItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    };
    for (const store of [null, refusing]) {
      const frozen = page(true);
      const stash = createPageStash(frozen, store);
      stash.keep('screen', () => 'logs');
      expect(() => frozen.freeze()).not.toThrow();
      expect(stash.restored('screen')).toBeUndefined();
    }
  });
});
