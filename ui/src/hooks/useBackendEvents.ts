import { useEffect, useRef } from 'react';
import { listenAll } from '../lib/events';

/**
 * Listens to back-end events while the component is mounted.
 * `events` should be a constant array: a new array subscribes again.
 */
export function useBackendEvents(events: readonly string[], onEvent: (event: string, payload: unknown) => void): void {
  const handler = useRef(onEvent);
  useEffect(() => {
    handler.current = onEvent;
  });

  useEffect(() => listenAll(events, (event, payload) => handler.current(event, payload)), [events]);
}
