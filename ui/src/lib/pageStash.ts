// The shell freezes the page when it hides the window to the tray and may later release its
// renderer; the engine then rebuilds the page from scratch on show. What the page showed is written
// to session storage, which the engine keeps for the rebuilt page, when it freezes, and read back
// once by the page that was rebuilt.

const STASH_KEY = 'quorvel:page-stash';
// Well inside the engine's session storage quota (about five million characters); anything longer
// was not written by this page and is not worth parsing.
export const MAX_STASH_CHARS = 2_500_000;

/** The page's lifecycle as far as the stash needs it. */
export interface StashedPage {
  /** True on a page the engine rebuilt after releasing its renderer. */
  readonly wasDiscarded?: boolean;
  addEventListener(type: 'freeze', listener: () => void): void;
}

export type StashStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface PageStash {
  /** What the part of this name showed before the release, until it is forgotten. */
  restored(name: string): unknown;
  /** A restored part is restored once: on its first showing, or never when the page shows otherwise. */
  forget(name?: string): void;
  /** Asks `supply` at each freeze for what the part of this name shows; returns the function that stops it. */
  keep(name: string, supply: () => unknown): () => void;
}

type Parts = Record<string, unknown>;

function isParts(value: unknown): value is Parts {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The parts stashed in this text, or none when it is not a stash this page wrote. */
export function readStash(text: string | null): Parts {
  if (text === null || text.length > MAX_STASH_CHARS) return {};
  try {
    const value: unknown = JSON.parse(text);
    return isParts(value) ? value : {};
  } catch {
    return {};
  }
}

/** The text of these parts, or null when it would be too long to read back. */
export function writeStash(parts: Parts): string | null {
  const text = JSON.stringify(parts);
  return text.length <= MAX_STASH_CHARS ? text : null;
}

function quietly<T>(step: () => T, otherwise: T): T {
  try {
    return step();
  } catch {
    return otherwise;
  }
}

/**
 * Reads what a released page showed, on a rebuilt page only, and clears the store either way: a
 * stash left by a freeze the page woke from is stale. From then on each freeze stashes afresh.
 */
export function createPageStash(page: StashedPage, store: StashStore | null): PageStash {
  const stashed = page.wasDiscarded === true ? quietly(() => store?.getItem(STASH_KEY) ?? null, null) : null;
  const restored = new Map(Object.entries(readStash(stashed)));
  const suppliers = new Map<string, () => unknown>();
  const clear = () => quietly(() => store?.removeItem(STASH_KEY), undefined);
  clear();

  page.addEventListener('freeze', () => {
    const parts: Parts = {};
    for (const [name, supply] of suppliers) {
      const value = quietly(supply, undefined);
      if (value !== undefined) parts[name] = value;
    }
    const text = quietly(() => writeStash(parts), null);
    // A stash that does not fit (the quota) must not leave an older one to be restored instead.
    if (text === null || !quietly(() => (store?.setItem(STASH_KEY, text), true), false)) clear();
  });

  return {
    restored: (name) => restored.get(name),
    forget: (name) => (name === undefined ? restored.clear() : restored.delete(name)),
    keep(name, supply) {
      suppliers.set(name, supply);
      return () => {
        if (suppliers.get(name) === supply) suppliers.delete(name);
      };
    },
  };
}

function sessionStore(): StashStore | null {
  // Reading the property itself throws where storage is denied.
  return quietly(() => window.sessionStorage, null);
}

export const pageStash: PageStash =
  typeof document === 'undefined'
    ? createPageStash({ addEventListener: () => undefined }, null)
    : createPageStash(document as Document & StashedPage, sessionStore());
