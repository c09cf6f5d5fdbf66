export type FocusMove = 'up' | 'down';

/**
 * The row that arrow keys move the focus to: the next enabled row in that direction, wrapping at both
 * ends. With no row focused, down starts at the first row and up at the last. Null when no row is enabled.
 */
export function nextFocusedRow(
  current: number | null,
  move: FocusMove,
  rowCount: number,
  isEnabled: (row: number) => boolean,
): number | null {
  const step = move === 'down' ? 1 : -1;
  const inRange = current !== null && current >= 0 && current < rowCount;
  let row = inRange ? current : move === 'down' ? -1 : rowCount;
  for (let tried = 0; tried < rowCount; tried += 1) {
    row = (row + step + rowCount) % rowCount;
    if (isEnabled(row)) return row;
  }
  return null;
}
