/** How a latency reads to the user; each band has its own colour. */
export type DelayBand = 'unknown' | 'timeout' | 'fast' | 'medium' | 'slow';

/** Milliseconds, or a negative number for a failed test; undefined when never measured. */
export function delayBand(delay: number | undefined): DelayBand {
  if (delay === undefined || Number.isNaN(delay)) return 'unknown';
  if (delay < 0) return 'timeout';
  if (delay < 200) return 'fast';
  if (delay < 800) return 'medium';
  return 'slow';
}
