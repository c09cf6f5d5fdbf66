import { useEffect, useState } from 'react';
import { pageStash } from '../lib/pageStash';
import { useStableHandler } from './useStableHandler';

/**
 * What the part of this name showed before the shell released the page's renderer, when `parse`
 * accepts it; null on any other page. It is restored on the part's first showing only.
 */
export function useRestored<T>(name: string, parse: (stashed: unknown) => T | null): T | null {
  const [restored] = useState(() => parse(pageStash.restored(name)));
  useEffect(() => {
    pageStash.forget(name);
  }, [name]);
  return restored;
}

/** Stashes what `supply` says the part of this name shows whenever the page freezes while it is there. */
export function useStashOnFreeze(name: string, supply: () => unknown): void {
  const current = useStableHandler(supply);
  useEffect(() => pageStash.keep(name, current), [name, current]);
}
