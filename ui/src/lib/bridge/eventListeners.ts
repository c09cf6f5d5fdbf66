import { parseJson } from './transport';

type Handler = (payload: unknown) => void;

/** Event handlers by event name, fed with JSON payload texts. */
export class EventListeners {
  private readonly byEvent = new Map<string, Set<Handler>>();

  /** Registers one handler; the returned function removes this registration only. */
  add(event: string, handler: Handler): () => void {
    const handlers = this.byEvent.get(event) ?? new Set();
    this.byEvent.set(event, handlers);
    // A wrapper per call, so a handler added twice is removed once per call.
    const entry: Handler = (payload) => handler(payload);
    handlers.add(entry);
    return () => {
      handlers.delete(entry);
      if (handlers.size === 0 && this.byEvent.get(event) === handlers) this.byEvent.delete(event);
    };
  }

  deliver(event: string, payloadJson: string): void {
    const handlers = this.byEvent.get(event);
    if (!handlers) return;
    const payload = parseJson(payloadJson);
    if (!payload.ok) return;
    for (const handler of [...handlers]) handler(payload.value);
  }

  events(): string[] {
    return [...this.byEvent.keys()];
  }

  isEmpty(): boolean {
    return this.byEvent.size === 0;
  }
}
