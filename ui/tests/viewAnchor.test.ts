import { describe, expect, it } from 'vitest';
import type { LogEntry } from '../src/lib/logEntries';
import { createViewAnchor } from '../src/screens/logs/viewAnchor';

const ROW = 24;

function entries(first: number, last: number): LogEntry[] {
  return Array.from({ length: last - first + 1 }, (_, index) => ({ id: first + index, level: 'info', message: '', time: 0 }));
}

/** Rows of one height, laid out from the list's first entry. */
function layout(list: readonly LogEntry[]) {
  return {
    rowAt: (offset: number) => {
      const index = Math.floor(offset / ROW);
      return index < list.length ? { id: list[index].id, start: index * ROW } : undefined;
    },
    startOf: (index: number) => (index < list.length ? index * ROW : undefined),
  };
}

describe('createViewAnchor', () => {
  it.each([
    ['the noted entry stays at the top when 40 older ones go', [0, 999], [40, 1039], 500 * ROW + 7, 460 * ROW + 7],
    ['nothing changes while no entry goes', [0, 999], [0, 1039], 500 * ROW, 500 * ROW],
    ['an entry that has gone leaves the view where it is', [0, 999], [600, 1599], 500 * ROW, 500 * ROW],
  ])('%s', (_, [firstBefore, lastBefore], [firstAfter, lastAfter], scrollTop, expected) => {
    const before = entries(firstBefore, lastBefore);
    const after = entries(firstAfter, lastAfter);
    const anchor = createViewAnchor();
    const box = { scrollTop };
    anchor.note(box, layout(before).rowAt);
    anchor.restore(box, after, layout(after).startOf);
    expect(box.scrollTop).toBe(expected);
  });

  it('with nothing noted, restores nothing', () => {
    const box = { scrollTop: 100 };
    createViewAnchor().restore(box, entries(0, 9), layout(entries(0, 9)).startOf);
    expect(box.scrollTop).toBe(100);
  });

  it('notes nothing in an empty list', () => {
    const anchor = createViewAnchor();
    const box = { scrollTop: 0 };
    anchor.note(box, layout([]).rowAt);
    box.scrollTop = 50;
    anchor.restore(box, entries(0, 9), layout(entries(0, 9)).startOf);
    expect(box.scrollTop).toBe(50);
  });
});
