import { useEffect, useRef } from 'react';
import { listen } from '../lib/backend';
import type { Unlisten } from '../lib/bridge/transport';

/**
 * Listens to back-end events while the component is mounted.
 * `events` should be a constant array: a new array subscribes again.
 */
export function useBackendEvents(events: readonly string[], onEvent: (event: string, payload: unknown) => void): void {
  const handler = useRef(onEvent);
  useEffect(() => {
    handler.current = onEvent;
  });

  useEffect(() => {
    let disposed = false;
    const active: Unlisten[] = [];
    for (const event of events) {
      listen(event, (payload) => handler.current(event, payload)).then(
        (unlisten) => (disposed ? unlisten() : active.push(unlisten)),
        // Without the listener the view still catches up by polling.
        () => undefined,
      );
    }
    return () => {
      disposed = true;
      for (const unlisten of active) unlisten();
    };
  }, [events]);
}
