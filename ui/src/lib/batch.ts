export interface Batch<T> {
  add(item: T): void;
  /** Drops what has not been delivered yet; nothing is delivered until the next add. */
  clear(): void;
}

export interface BatchOptions {
  /** Only this many of the newest items matter; older undelivered ones may be dropped. */
  keep: number;
  /** Runs the delivery at the next turn, such as a timer or the next animation frame. */
  schedule: (deliver: () => void) => number;
  unschedule: (handle: number) => void;
}

/** Gathers items and hands them over together once per scheduled turn, so a fast source costs one update a turn. */
export function createBatch<T>(deliver: (items: T[]) => void, { keep, schedule, unschedule }: BatchOptions): Batch<T> {
  let pending: T[] = [];
  let handle: number | null = null;

  const flush = () => {
    handle = null;
    const items = pending.length > keep ? pending.slice(pending.length - keep) : pending;
    pending = [];
    deliver(items);
  };
  return {
    add(item) {
      pending.push(item);
      // While nothing is delivered (a hidden window runs no frames, and few timers) the backlog stays bounded.
      if (pending.length > 2 * keep) pending = pending.slice(pending.length - keep);
      handle ??= schedule(flush);
    },
    clear() {
      pending = [];
      if (handle !== null) unschedule(handle);
      handle = null;
    },
  };
}
