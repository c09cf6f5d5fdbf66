import { useCallback, useEffect, useRef, useState } from 'react';
import { listen } from '../../lib/backend';
import { createBatch, type Batch } from '../../lib/batch';
import { errorText } from '../../lib/errors';
import { appendEntries, entryFromPayload, MAX_LOG_ENTRIES, type LogEntry } from '../../lib/logEntries';
import { notify } from '../../lib/notify';

const LOG_EVENT = 'mihomo-log';
// A core writing 200 lines a second cost the web engine over 40% of a core when each frame took
// its lines in; five updates a second read just as live.
const BATCH_MS = 200;

/**
 * The core's output while the screen is open: the newest entries of "mihomo-log", taken in at most
 * once per BATCH_MS however fast the core writes.
 */
export function useLogEntries(): { entries: readonly LogEntry[]; clear: () => void } {
  const [entries, setEntries] = useState<readonly LogEntry[]>([]);
  const batch = useRef<Batch<LogEntry> | null>(null);

  useEffect(() => {
    let nextId = 0;
    let unlisten: (() => void) | null = null;
    let disposed = false;
    const pending = createBatch<LogEntry>((added) => setEntries((held) => appendEntries(held, added)), {
      keep: MAX_LOG_ENTRIES,
      schedule: (deliver) => window.setTimeout(deliver, BATCH_MS),
      unschedule: (handle) => window.clearTimeout(handle),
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
  }, []);

  const clear = useCallback(() => {
    batch.current?.clear();
    setEntries([]);
  }, []);

  return { entries, clear };
}
