import { memo, type Ref } from 'react';
import type { LogEntry } from '../../lib/logEntries';

// Coloured text readable on the card in both themes.
const LEVEL_COLOURS: Record<string, string> = {
  error: 'text-[#c70036] dark:text-[#ff6b6b]',
  warning: 'text-[#a65f00] dark:text-[#fdc745]',
};
const OTHER_LEVEL_COLOUR = 'text-[#008236] dark:text-[#5ee9a0]';

/** One entry: its local time, its level in capitals and its message with the line breaks kept. */
export const LogRow = memo(function LogRow({
  entry,
  index,
  count,
  top,
  timeFormat,
  measure,
}: {
  entry: LogEntry;
  index: number;
  count: number;
  top: number;
  timeFormat: Intl.DateTimeFormat;
  measure: Ref<HTMLDivElement>;
}) {
  return (
    <div
      ref={measure}
      role="listitem"
      aria-posinset={index + 1}
      aria-setsize={count}
      data-index={index}
      className="absolute left-0 top-0 flex w-full gap-3 px-3 py-0.5"
      style={{ transform: `translateY(${top}px)` }}
    >
      <span className="shrink-0 text-muted-foreground">{timeFormat.format(entry.time)}</span>
      <span className={`shrink-0 font-semibold ${LEVEL_COLOURS[entry.level] ?? OTHER_LEVEL_COLOUR}`}>[{entry.level.toUpperCase()}]</span>
      <span className="min-w-0 flex-1 whitespace-pre-wrap break-words">{entry.message}</span>
    </div>
  );
});
