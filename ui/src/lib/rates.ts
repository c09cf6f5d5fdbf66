const KB = 1024;
const MB = 1024 * 1024;

/** A rate in bytes per second as the dashboard writes it (binary units, "/s" added by the caller). */
export function formatRate(bytesPerSecond: number): string {
  const rate = Number.isFinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  if (rate < KB) return `${Math.round(rate)} B`;
  if (rate < MB) return `${(rate / KB).toFixed(1)} KB`;
  return `${(rate / MB).toFixed(2)} MB`;
}
