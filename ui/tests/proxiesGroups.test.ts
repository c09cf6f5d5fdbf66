import { describe, expect, it } from 'vitest';
import {
  keptTab,
  mainGroupOf,
  mergeDelays,
  readProxyGroups,
  withChoice,
  type ProxyGroup,
} from '../src/screens/proxies/proxyGroups';

const history = (...delays: unknown[]) => delays.map((delay) => ({ time: '2026-01-01T00:00:00Z', delay }));
const selector = (all: unknown[], now: unknown = all[0], extra: object = {}) => ({ type: 'Selector', all, now, ...extra });
const node = (type = 'Shadowsocks', extra: object = {}) => ({ type, udp: true, ...extra });

/** An answer of `get_proxies` as the core sends it, read the way the transport reads it. */
const answer = (proxies: Record<string, unknown>) => JSON.parse(JSON.stringify({ proxies }));

const names = (groups: readonly ProxyGroup[]) => groups.map((group) => group.name);

describe('readProxyGroups', () => {
  const core = answer({
    DIRECT: node('Direct'),
    REJECT: node('Reject'),
    'HK 01': node('Shadowsocks', { history: history(80, 120) }),
    'JP 01': node('Vmess', { history: history(90, 0) }),
    'US 01': node('Trojan', { history: [] }),
    Proxy: selector(['Auto', 'HK 01', 'JP 01', 'US 01'], 'JP 01'),
    Auto: { type: 'URLTest', all: ['HK 01', 'JP 01'], now: 'HK 01', history: history(120) },
    Fallback: { type: 'Fallback', all: ['HK 01'], now: 'HK 01' },
    Streaming: selector(['Proxy', 'DIRECT', 'US 01']),
    AdBlock: selector(['REJECT', 'DIRECT']),
    GLOBAL: selector(['DIRECT', 'REJECT', 'Proxy', 'HK 01'], 'DIRECT', { history: history(30) }),
  });

  it('takes every selector with members but GLOBAL, in the map order, with its members and choice', () => {
    const { groups } = readProxyGroups(core, null);
    expect(groups).toEqual([
      { name: 'Proxy', type: 'Selector', all: ['Auto', 'HK 01', 'JP 01', 'US 01'], now: 'JP 01' },
      { name: 'Streaming', type: 'Selector', all: ['Proxy', 'DIRECT', 'US 01'], now: 'Proxy' },
      { name: 'AdBlock', type: 'Selector', all: ['REJECT', 'DIRECT'], now: 'REJECT' },
    ]);
  });

  it('takes the last recorded latency of every entry with a history, groups and GLOBAL included', () => {
    const { recorded } = readProxyGroups(core, null);
    expect(Object.fromEntries(recorded)).toEqual({ 'HK 01': 120, 'JP 01': -1, Auto: 120, GLOBAL: 30 });
  });

  it.each<[string, string | null, string[]]>([
    ['the main group as the third group comes first', 'AdBlock', ['AdBlock', 'Proxy', 'Streaming']],
    ['the main group already first stays first', 'Proxy', ['Proxy', 'Streaming', 'AdBlock']],
    ['a main group that is not a tab changes nothing', 'Auto', ['Proxy', 'Streaming', 'AdBlock']],
    ['GLOBAL named as the main group is still left out', 'GLOBAL', ['Proxy', 'Streaming', 'AdBlock']],
    ['no main group keeps the map order', null, ['Proxy', 'Streaming', 'AdBlock']],
  ])('%s', (_, mainGroup, expected) => {
    expect(names(readProxyGroups(core, mainGroup).groups)).toEqual(expected);
  });

  describe('orders the tabs as the configuration does, which GLOBAL keeps', () => {
    /** Groups in the configuration's order; GLOBAL lists `listed` after the built-ins. */
    const configured = (order: string[], listed: string[] | undefined) =>
      answer({
        DIRECT: node('Direct'),
        HK: node(),
        ...Object.fromEntries(order.map((name) => [name, selector(['HK', 'DIRECT'])])),
        GLOBAL: listed === undefined ? undefined : selector(['DIRECT', 'REJECT', 'HK', ...listed]),
      });

    it.each<[string, string[], string[] | undefined, string | null, string[]]>([
      ['number names keep their place', ['Proxy', '2', '10', '1'], ['Proxy', '2', '10', '1'], null, ['Proxy', '2', '10', '1']],
      ['only number names', ['2', '10', '1'], ['2', '10', '1'], null, ['2', '10', '1']],
      ['the main group still comes first', ['Proxy', '2', '10', '1'], ['Proxy', '2', '10', '1'], '1', ['1', 'Proxy', '2', '10']],
      ['groups GLOBAL leaves out follow in map order', ['Media', '10', 'Proxy', '2'], ['Proxy', '10'], null, ['Proxy', '10', '2', 'Media']],
      ['a member listed twice counts where it is first', ['A', 'B'], ['B', 'A', 'B'], null, ['B', 'A']],
      ['without GLOBAL the map order stays', ['Proxy', '2', '1'], undefined, null, ['1', '2', 'Proxy']],
    ])('%s', (_, order, listed, mainGroup, expected) => {
      expect(names(readProxyGroups(configured(order, listed), mainGroup).groups)).toEqual(expected);
    });

    it.each([[{ type: 'Selector', all: 'Proxy, 2' }], [{ type: 'Selector' }], ['GLOBAL'], [null]])(
      'a GLOBAL of %j leaves the map order',
      (global) => {
        const groups = readProxyGroups(answer({ Proxy: selector(['a']), 2: selector(['a']), GLOBAL: global }), null);
        expect(names(groups.groups)).toEqual(['2', 'Proxy']);
      },
    );
  });

  it.each<[string, unknown, Partial<ProxyGroup> | null]>([
    ['a selector without a member list is no group', { type: 'Selector', now: 'a' }, null],
    ['a selector whose members are not a list is no group', { type: 'Selector', all: 'a, b' }, null],
    ['the type must be exactly Selector', { type: 'selector', all: ['a'] }, null],
    ['an entry that is not an object is skipped', 'Selector', null],
    ['members that are not texts are left out', selector(['a', 7, null, 'b']), { all: ['a', 'b'] }],
    ['a member listed twice is one member', selector(['a', 'b', 'a']), { all: ['a', 'b'] }],
    ['a choice that is not a text is none', selector(['a'], 3), { now: null }],
    ['an empty selector is a group without members', selector([], undefined), { all: [], now: null }],
  ])('%s', (_, entry, expected) => {
    const { groups } = readProxyGroups(answer({ G: entry }), null);
    if (expected === null) expect(groups).toEqual([]);
    else expect(groups[0]).toMatchObject(expected);
  });

  it.each([['constructor'], ['__proto__'], ['toString'], ['<b>x</b>'], ['$t(proxies.title)']])(
    'reads a group and a node named %j like any other',
    (name) => {
      const { groups, recorded } = readProxyGroups(
        answer({ [name]: selector([name], name, { history: history(42) }) }),
        name,
      );
      expect(groups).toEqual([{ name, type: 'Selector', all: [name], now: name }]);
      expect(recorded.get(name)).toBe(42);
    },
  );

  it.each([[null], [[]], ['proxies'], [{}], [{ proxies: [] }], [{ proxies: null }], [{ proxies: 'x' }]])(
    'refuses the answer %j with a readable error',
    (value) => {
      expect(() => readProxyGroups(value, null)).toThrow('the back end answered with an unreadable list of node groups');
    },
  );
});

describe('mainGroupOf', () => {
  it.each<[unknown, string | null]>([
    [{ mode: 'advanced', mainGroup: 'Proxy', selector: null }, 'Proxy'],
    [{ mainGroup: null }, null],
    [{ mainGroup: 5 }, null],
    [null, null],
    ['Proxy', null],
  ])('reads %j as %j', (selection, expected) => {
    expect(mainGroupOf(selection)).toBe(expected);
  });
});

describe('keptTab', () => {
  const groups = [{ name: 'A' }, { name: 'B' }] as ProxyGroup[];

  it.each<[string, readonly ProxyGroup[], string | null, string | null]>([
    ['keeps the shown group while it exists', groups, 'B', 'B'],
    ['takes the first group when the shown one is gone', groups, 'C', 'A'],
    ['takes the first group when none was shown', groups, null, 'A'],
    ['shows none without groups', [], 'A', null],
  ])('%s', (_, current, active, expected) => {
    expect(keptTab(current, active)).toBe(expected);
  });
});

describe('mergeDelays', () => {
  it('writes fresh latencies over known ones and keeps the rest', () => {
    const known = new Map([
      ['a', 50],
      ['b', -1],
    ]);
    const merged = mergeDelays(known, new Map([
      ['b', 70],
      ['c', -1],
    ]));
    expect(Object.fromEntries(merged)).toEqual({ a: 50, b: 70, c: -1 });
    expect(Object.fromEntries(known)).toEqual({ a: 50, b: -1 });
  });

  it('returns the known map itself when nothing is fresh, so nothing redraws', () => {
    const known = new Map([['a', 50]]);
    expect(mergeDelays(known, new Map())).toBe(known);
  });
});

describe('withChoice', () => {
  it("changes only the named group's choice", () => {
    const groups: ProxyGroup[] = [
      { name: 'A', type: 'Selector', all: ['x', 'y'], now: 'x' },
      { name: 'B', type: 'Selector', all: ['x', 'y'], now: 'x' },
    ];
    const chosen = withChoice(groups, 'B', 'y');
    expect(chosen.map((group) => group.now)).toEqual(['x', 'y']);
    expect(chosen[0]).toBe(groups[0]);
  });
});
