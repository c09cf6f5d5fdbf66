import { indexOfEntry, type LogEntry } from '../../lib/logEntries';

/** The part of a scrolling box this needs. */
export interface ScrollBox {
  scrollTop: number;
}

/** A row where the list lays it out. */
export interface RowPlace {
  id: number;
  start: number;
}

/**
 * What is at the top of the view, so that the same rows can be kept there when entries above them
 * go (the cap drops the oldest) instead of letting them slide up and out of view.
 */
export function createViewAnchor() {
  let held: { id: number; offset: number } | null = null;
  return {
    /** Notes the entry at the top of the view and how far into its row the view starts. */
    note(box: ScrollBox, rowAt: (offset: number) => RowPlace | undefined): void {
      const row = rowAt(box.scrollTop);
      held = row ? { id: row.id, offset: box.scrollTop - row.start } : null;
    },
    /** Scrolls the noted entry back to the top of the view, where it is still in the list. */
    restore(box: ScrollBox, entries: readonly LogEntry[], startOf: (index: number) => number | undefined): void {
      if (!held) return;
      const index = indexOfEntry(entries, held.id);
      const start = index >= 0 ? startOf(index) : undefined;
      if (start === undefined) return;
      const top = Math.round(start + held.offset);
      if (Math.abs(box.scrollTop - top) >= 1) box.scrollTop = top;
    },
  };
}
