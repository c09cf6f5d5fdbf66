import { listen } from './backend';
import type { Unlisten } from './bridge/transport';

/**
 * Listens to several back-end events with one handler; the returned function removes every
 * listener, also those still being registered.
 */
export function listenAll(events: readonly string[], onEvent: (event: string, payload: unknown) => void): Unlisten {
  let disposed = false;
  const active: Unlisten[] = [];
  for (const event of events) {
    listen(event, (payload) => onEvent(event, payload)).then(
      (unlisten) => (disposed ? unlisten() : active.push(unlisten)),
      // Without the listener the view still catches up by polling.
      () => undefined,
    );
  }
  return () => {
    disposed = true;
    for (const unlisten of active.splice(0)) unlisten();
  };
}
