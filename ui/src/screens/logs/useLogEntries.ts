import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../../lib/backend';
import { createBatch, type Batch } from '../../lib/batch';
import { errorText } from '../../lib/errors';
import { appendEntries, entryFromPayload, MAX_LOG_ENTRIES, type LogEntry } from '../../lib/logEntries';
import { notify } from '../../lib/notify';

const LOG_EVENT = 'mihomo-log';
// A busy core writes hundreds of lines a second; a redraw for each frame's few lines costs the web
// engine far more than the lines are worth, so the list takes them in five times a second.
const TAKE_IN_MS = 200;
const scheduleTakeIn = (deliver: () => void) => window.setTimeout(deliver, TAKE_IN_MS);

const NONE: readonly LogEntry[] = [];

/**
 * The core's output while the screen is open: the newest entries of "mihomo-log", taken in at most
 * five times a second however fast the core writes, after those it starts with.
 */
export function useLogEntries(initial: readonly LogEntry[] = NONE): { entries: readonly LogEntry[]; clear: () => void } {
  const [entries, setEntries] = useState(initial);
  const [firstId] = useState(() => (initial.length === 0 ? 0 : initial[initial.length - 1].id + 1));
  const batch = useRef<Batch<LogEntry> | null>(null);

  useEffect(() => {
    let nextId = firstId;
    let unlisten: (() => void) | null = null;
    let disposed = false;
    const pending = createBatch<LogEntry>((added) => setEntries((held) => appendEntries(held, added)), {
      keep: MAX_LOG_ENTRIES,
      schedule: scheduleTakeIn,
      unschedule: window.clearTimeout,
    });
    batch.current = pending;
    const receive = (payload: unknown) => {
      const entry = entryFromPayload(payload, nextId, Date.now());
      if (!entry) return;
      nextId += 1;
      pending.add(entry);
    };
    listen(LOG_EVENT, receive).then(
      (stop) => (disposed ? stop() : (unlisten = stop)),
      (failure: unknown) => !disposed && notify.error(errorText(failure)),
    );
    return () => {
      disposed = true;
      unlisten?.();
      pending.clear();
      batch.current = null;
    };
  }, [firstId]);

  const clear = useCallback(() => {
    batch.current?.clear();
    setEntries([]);
  }, []);

  return { entries, clear };
}
