import { isDateTime } from '../../lib/dateTimeFormat';
import { CUT_MARK } from '../../lib/displayText';
import {
  LOG_LEVEL_FILTERS,
  MAX_LEVEL_CHARS,
  MAX_LOG_ENTRIES,
  MAX_MESSAGE_CHARS,
  type LogEntry,
  type LogLevelFilter,
} from '../../lib/logEntries';

/** What the logs screen shows: its entries, oldest first, and how it shows them. */
export interface LogsView {
  entries: readonly LogEntry[];
  filter: LogLevelFilter;
  autoScroll: boolean;
}

type StashedEntry = [level: string, message: string, time: number];

interface StashedLogs {
  entries: StashedEntry[];
  filter: LogLevelFilter;
  autoScroll: boolean;
}

// A thousand lines of the longest kind would not fit in session storage; the newest that do are kept.
export const MAX_STASHED_LOG_CHARS = 2_000_000;

/** The view as it is stashed: at most the newest 1000 entries, and only as many as fit the budget. */
export function stashLogs({ entries, filter, autoScroll }: LogsView, budget = MAX_STASHED_LOG_CHARS): StashedLogs {
  const kept: StashedEntry[] = [];
  let used = 0;
  for (let index = entries.length - 1; index >= 0 && kept.length < MAX_LOG_ENTRIES; index -= 1) {
    const { level, message, time } = entries[index];
    const entry: StashedEntry = [level, message, time];
    // Its text in the stash, escapes included, and the comma before it.
    used += JSON.stringify(entry).length + 1;
    if (used > budget) break;
    kept.push(entry);
  }
  return { entries: kept.reverse(), filter, autoScroll };
}

function isText(value: unknown, min: number, max: number): value is string {
  return typeof value === 'string' && value.length >= min && value.length <= max;
}

function isStashedEntry(value: unknown): value is StashedEntry {
  return (
    Array.isArray(value) &&
    value.length === 3 &&
    isText(value[0], 1, MAX_LEVEL_CHARS) &&
    isText(value[1], 0, MAX_MESSAGE_CHARS + CUT_MARK.length) &&
    isDateTime(value[2])
  );
}

/** The view a stash holds, entries numbered afresh from 0; null for anything `stashLogs` does not make. */
export function restoreLogs(stashed: unknown): LogsView | null {
  if (typeof stashed !== 'object' || stashed === null) return null;
  const { entries, filter, autoScroll } = stashed as Partial<Record<keyof StashedLogs, unknown>>;
  if (!Array.isArray(entries) || entries.length > MAX_LOG_ENTRIES || !entries.every(isStashedEntry)) return null;
  if (!LOG_LEVEL_FILTERS.includes(filter as LogLevelFilter) || typeof autoScroll !== 'boolean') return null;
  return {
    entries: entries.map(([level, message, time], id) => ({ id, level, message, time })),
    filter: filter as LogLevelFilter,
    autoScroll,
  };
}
