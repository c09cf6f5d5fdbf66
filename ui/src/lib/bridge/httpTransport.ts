import { EventListeners } from './eventListeners';
import { parseJson, type Transport } from './transport';

type BridgeAnswer = { ok: true; value: unknown } | { ok: false; error: string };

function isBridgeAnswer(body: unknown): body is BridgeAnswer {
  if (typeof body !== 'object' || body === null) return false;
  const { ok, error } = body as { ok?: unknown; error?: unknown };
  return ok === true || (ok === false && typeof error === 'string');
}

/**
 * The dev bridge over HTTP: `POST <base>invoke/<command>` and one shared `GET <base>events` stream,
 * open while anyone listens.
 */
export function createHttpTransport(base: URL, reconnectDelayMs = 2000): Transport {
  const listeners = new EventListeners();
  let source: EventSource | null = null;
  let connected: Promise<void> = Promise.resolve();
  let reconnect: ReturnType<typeof setTimeout> | undefined;

  const dispatch = (message: MessageEvent<string>) => listeners.deliver(message.type, message.data);

  function connect(): EventSource {
    const stream = new EventSource(new URL('events', base));
    for (const event of listeners.events()) stream.addEventListener(event, dispatch);
    // Settles on the first answer either way, so listen() never hangs on a dead bridge.
    connected = new Promise((resolve) => {
      stream.addEventListener('open', () => resolve(), { once: true });
      stream.addEventListener('error', () => resolve(), { once: true });
    });
    stream.addEventListener('error', () => {
      // EventSource retries dropped connections itself, but gives up on an error status
      // (a proxy in front of a restarting back end answers 5xx): start over later.
      if (stream.readyState !== EventSource.CLOSED || source !== stream) return;
      source = null;
      reconnect = setTimeout(() => {
        reconnect = undefined;
        if (!listeners.isEmpty()) source = connect();
      }, reconnectDelayMs);
    });
    return stream;
  }

  function disconnect(): void {
    source?.close();
    source = null;
    clearTimeout(reconnect);
    reconnect = undefined;
  }

  return {
    async invoke(command, args) {
      const response = await fetch(new URL(`invoke/${encodeURIComponent(command)}`, base), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const body = parseJson(await response.text());
      const answer = body.ok && isBridgeAnswer(body.value) ? body.value : undefined;
      // Refusals (401, 403, 400) carry their reason in the same form as command failures.
      if (answer && !answer.ok) throw new Error(answer.error);
      if (!answer || !response.ok) throw new Error(`bridge answered HTTP ${response.status} without a result`);
      return answer.value;
    },

    async listen(event, handler) {
      const remove = listeners.add(event, handler);
      if (!source && reconnect === undefined) source = connect();
      // Adding the same listener twice is a no-op, so one per event name.
      source?.addEventListener(event, dispatch);
      await connected;
      return () => {
        remove();
        if (listeners.isEmpty()) disconnect();
      };
    },
  };
}
