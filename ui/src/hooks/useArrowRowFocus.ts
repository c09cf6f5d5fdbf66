import type { Virtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useState, type KeyboardEvent, type RefObject } from 'react';
import { nextFocusedRow, type FocusMove } from '../lib/rowFocus';

const KEY_MOVES: Record<string, FocusMove> = { ArrowDown: 'down', ArrowUp: 'up' };
// A row scrolled into view appears a frame or two later; give up well before anyone notices.
const FOCUS_ATTEMPTS = 10;

function focusedRow(list: HTMLElement | null): number | null {
  const active = document.activeElement;
  if (!list || !(active instanceof HTMLElement) || !list.contains(active)) return null;
  const row = active.closest<HTMLElement>('[data-row]')?.dataset.row;
  return row === undefined ? null : Number(row);
}

/**
 * Up and Down move the focus among the rows of a virtual list, wrapping at both ends, from anywhere
 * inside the element the returned handler listens on. Rows carry `data-row` (their index) and their
 * main control `data-choose`; a row out of view is scrolled in first.
 */
export function useArrowRowFocus(
  scroller: RefObject<HTMLElement | null>,
  virtualizer: Pick<Virtualizer<HTMLElement, Element>, 'scrollToIndex'>,
  rowCount: number,
  enabled: boolean,
): (event: KeyboardEvent) => void {
  const [focusTarget, setFocusTarget] = useState<{ row: number } | null>(null);
  useEffect(() => {
    if (!focusTarget) return;
    let attempts = 0;
    let frame = 0;
    const tryFocus = () => {
      const button = scroller.current?.querySelector<HTMLElement>(`[data-row="${focusTarget.row}"] [data-choose]`);
      if (button) button.focus({ preventScroll: true });
      else if (++attempts < FOCUS_ATTEMPTS) frame = requestAnimationFrame(tryFocus);
    };
    tryFocus();
    return () => cancelAnimationFrame(frame);
  }, [focusTarget, scroller]);

  return useCallback(
    (event: KeyboardEvent) => {
      const move = KEY_MOVES[event.key];
      if (!move) return;
      event.preventDefault();
      const next = nextFocusedRow(focusedRow(scroller.current), move, rowCount, () => enabled);
      if (next === null) return;
      virtualizer.scrollToIndex(next, { align: 'auto' });
      // A new object each time, so moving to the same row again still focuses it.
      setFocusTarget({ row: next });
    },
    [enabled, rowCount, scroller, virtualizer],
  );
}
