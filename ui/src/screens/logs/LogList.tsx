import { useVirtualizer } from '@tanstack/react-virtual';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { dateTimeFormat } from '../../lib/dateTimeFormat';
import type { LogEntry } from '../../lib/logEntries';
import { LogRow } from './LogRow';
import { createViewAnchor } from './viewAnchor';

// One line of the list's text; rows are measured once drawn, as messages wrap and keep line breaks.
const ROW_ESTIMATE = 24;
const TIME: Intl.DateTimeFormatOptions = { timeStyle: 'medium' };

/** The entries in a scrolling box that only draws the rows in view, following the end while asked to. */
export function LogList({ entries, autoScroll }: { entries: readonly LogEntry[]; autoScroll: boolean }) {
  const { t, i18n } = useTranslation();
  const scroller = useRef<HTMLDivElement>(null);
  const timeFormat = dateTimeFormat(i18n.language, TIME);
  const virtualizer = useVirtualizer({
    count: entries.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_ESTIMATE,
    overscan: 10,
    getItemKey: (index) => entries[index].id,
  });
  const [anchor] = useState(createViewAnchor);
  const rowAt = (offset: number) => {
    const item = virtualizer.getVirtualItemForOffset(offset);
    return item && { id: Number(item.key), start: item.start };
  };
  // Read from the box itself: the virtualizer learns of a scroll only when its event comes.
  const noteView = () => {
    if (scroller.current) anchor.note(scroller.current, rowAt);
  };

  useEffect(() => {
    if (autoScroll && entries.length > 0) virtualizer.scrollToEnd({ behavior: 'smooth' });
  }, [autoScroll, entries, virtualizer]);

  // Unticked, a smooth scroll to the end still under way must not carry the list off from where the user puts it.
  useLayoutEffect(() => {
    const box = scroller.current;
    if (autoScroll || !box) return;
    virtualizer.cancelScroll();
    box.scrollTo({ top: box.scrollTop });
  }, [autoScroll, virtualizer]);

  useLayoutEffect(() => {
    const box = scroller.current;
    if (!box) return;
    if (!autoScroll) anchor.restore(box, entries, (index) => virtualizer.measurementsCache[index]?.start);
    anchor.note(box, rowAt);
  });

  return (
    <div
      ref={scroller}
      role="region"
      aria-label={t('logs.subtitle')}
      // A scrolling box must be reachable from the keyboard to be scrolled with it.
      tabIndex={0}
      onScroll={noteView}
      className="min-h-0 flex-1 overflow-y-auto overscroll-contain rounded-xl border border-border bg-card font-mono text-xs leading-5 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary"
    >
      {entries.length === 0 ? (
        <p role="status" className="flex h-full items-center justify-center px-6 text-center font-sans text-sm text-muted-foreground">
          {t('logs.empty')}
        </p>
      ) : (
        <div role="list" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => (
            <LogRow
              key={item.key}
              entry={entries[item.index]}
              index={item.index}
              count={entries.length}
              top={item.start}
              timeFormat={timeFormat}
              measure={virtualizer.measureElement}
            />
          ))}
        </div>
      )}
    </div>
  );
}
