export interface TrafficRates {
  up: number;
  down: number;
}

export const NO_TRAFFIC: TrafficRates = { up: 0, down: 0 };

function rateOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/**
 * One line of the core's traffic stream: a JSON object whose "up" and "down" are bytes per second
 * (0 for a missing or unusable value); null for a blank line or anything that is not an object.
 */
export function parseTrafficSample(line: string): TrafficRates | null {
  const text = line.trim();
  if (text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { up, down } = value as { up?: unknown; down?: unknown };
  return { up: rateOf(up), down: rateOf(down) };
}
