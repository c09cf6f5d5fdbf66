import type { Delays } from '../connect/selection';

/** How many latency tests run at once; more would crowd the core and the node's own links. */
export const BATCH_SIZE = 10;

export type BatchOutcome = 'done' | 'cancelled';

/**
 * Measures `names` in order, ten at a time, the ten in parallel; a failed measurement counts as -1.
 * Each batch's results go to `onBatch` with the number tested so far. Once `signal` is aborted no
 * batch starts and no result is handed on, also of the batch that was running.
 */
export async function testInBatches(
  names: readonly string[],
  measure: (name: string) => Promise<number>,
  signal: AbortSignal,
  onBatch: (results: Delays, tested: number) => void,
): Promise<BatchOutcome> {
  for (let start = 0; start < names.length; start += BATCH_SIZE) {
    if (signal.aborted) return 'cancelled';
    const batch = names.slice(start, start + BATCH_SIZE);
    const delays = await Promise.all(batch.map((name) => measure(name).catch(() => -1)));
    if (signal.aborted) return 'cancelled';
    onBatch(new Map(batch.map((name, index) => [name, delays[index]])), start + batch.length);
  }
  return signal.aborted ? 'cancelled' : 'done';
}
