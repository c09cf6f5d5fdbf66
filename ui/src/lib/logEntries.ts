import { isDateTime } from './dateTimeFormat';
import { displayText } from './displayText';

export const MAX_LOG_ENTRIES = 1000;
// Longer messages are cut: a line of any length must not stall the page's layout.
export const MAX_MESSAGE_CHARS = 10_000;
export const MAX_LEVEL_CHARS = 16;

export const LOG_LEVEL_FILTERS = ['all', 'info', 'warning', 'error'] as const;
export type LogLevelFilter = (typeof LOG_LEVEL_FILTERS)[number];

export interface LogEntry {
  /** Unique for the life of the screen, for the list's row keys. */
  id: number;
  /** Lower case: "info", "warning", "error" or any other word the source uses. */
  level: string;
  message: string;
  /** Milliseconds since the epoch. */
  time: number;
}

function firstText(...values: unknown[]): string | undefined {
  return values.find((value): value is string => typeof value === 'string');
}

function levelOf(value: unknown): string {
  const level = typeof value === 'string' ? displayText(value, MAX_LEVEL_CHARS).trim().toLowerCase() : '';
  return level === '' ? 'info' : level;
}

function timeOf(value: unknown, now: number): number {
  return isDateTime(value) ? value : now;
}

/**
 * The entry of one "mihomo-log" payload: a text is an info entry; an object gives its level from
 * "level", else "type", its message from the first text of "message", "payload" and "data", and its
 * time from a numeric "ts". Null when there is no message.
 */
export function entryFromPayload(payload: unknown, id: number, now: number): LogEntry | null {
  if (typeof payload === 'string') return { id, level: 'info', message: displayText(payload, MAX_MESSAGE_CHARS), time: now };
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const fields = payload as Record<string, unknown>;
  const message = firstText(fields.message, fields.payload, fields.data);
  if (message === undefined) return null;
  const level = typeof fields.level === 'string' ? fields.level : fields.type;
  return { id, level: levelOf(level), message: displayText(message, MAX_MESSAGE_CHARS), time: timeOf(fields.ts, now) };
}

/** The list with the new entries at its end, keeping only the newest `max`. */
export function appendEntries(entries: readonly LogEntry[], added: readonly LogEntry[], max = MAX_LOG_ENTRIES): LogEntry[] {
  if (added.length >= max) return added.slice(added.length - max);
  const keep = Math.max(0, entries.length + added.length - max);
  return entries.slice(keep).concat(added);
}

export function filterEntries(entries: readonly LogEntry[], filter: LogLevelFilter): readonly LogEntry[] {
  return filter === 'all' ? entries : entries.filter((entry) => entry.level === filter);
}

/** Where the entry with this id is in a list ordered by id (as every list of entries is), or -1. */
export function indexOfEntry(entries: readonly LogEntry[], id: number): number {
  let low = 0;
  let high = entries.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const found = entries[middle].id;
    if (found === id) return middle;
    if (found < id) low = middle + 1;
    else high = middle - 1;
  }
  return -1;
}
