import { describe, expect, it } from 'vitest';
import { nextFocusedRow, type FocusMove } from '../src/lib/rowFocus';

const all = () => true;
const only =
  (...rows: number[]) =>
  (row: number) =>
    rows.includes(row);

describe('nextFocusedRow', () => {
  it.each<[string, number | null, FocusMove, number, (row: number) => boolean, number | null]>([
    ['down from nothing starts at the first row', null, 'down', 5, all, 0],
    ['up from nothing starts at the last row', null, 'up', 5, all, 4],
    ['down moves one row', 1, 'down', 5, all, 2],
    ['up moves one row', 3, 'up', 5, all, 2],
    ['down wraps from the last row to the first', 4, 'down', 5, all, 0],
    ['up wraps from the first row to the last', 0, 'up', 5, all, 4],
    ['down skips disabled rows', 0, 'down', 5, only(0, 3), 3],
    ['up skips disabled rows and wraps', 1, 'up', 5, only(1, 3), 3],
    ['down from nothing skips a disabled first row', null, 'down', 5, only(2, 4), 2],
    ['up from nothing skips a disabled last row', null, 'up', 5, only(1, 2), 2],
    ['the only enabled row keeps the focus', 2, 'down', 5, only(2), 2],
    ['no enabled row gives no focus', 2, 'down', 5, () => false, null],
    ['an empty list gives no focus', null, 'up', 0, all, null],
    // The list shrank under the focus (a search): start over from the matching end.
    ['a focus beyond a shrunk list restarts at the top', 7, 'down', 3, all, 0],
    ['a focus beyond a shrunk list restarts at the bottom', 7, 'up', 3, all, 2],
  ])('%s', (_, current, move, count, isEnabled, expected) => {
    expect(nextFocusedRow(current, move, count, isEnabled)).toBe(expected);
  });
});
