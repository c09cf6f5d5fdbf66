import { EventListeners } from './eventListeners';
import { createReplyReader, parseJson, type Transport } from './transport';

interface QtSignal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

/** The object the Qt shell registers on the channel as "backend". */
export interface BackendObject {
  invoke(requestId: string, command: string, argsJson: string): void;
  replied: QtSignal<[requestId: string, ok: boolean, payloadJson: string]>;
  emitted: QtSignal<[event: string, payloadJson: string]>;
}

export type QWebChannelConstructor = new (
  transport: unknown,
  onReady: (channel: { objects: { backend: BackendObject } }) => void,
) => unknown;

interface Pending {
  command: string;
  resolve: (value: unknown) => void;
  reject: (reason: Error) => void;
}

function failureText(payloadJson: string): string {
  const parsed = parseJson(payloadJson);
  return parsed.ok && typeof parsed.value === 'string' ? parsed.value : payloadJson;
}

/** The Qt shell's bridge: replies are matched to requests by id, events arrive on one signal. */
export function createWebChannelTransport(qtTransport: unknown, QWebChannel: QWebChannelConstructor): Transport {
  const pending = new Map<string, Pending>();
  const listeners = new EventListeners();
  const readReply = createReplyReader();
  let nextRequest = 0;

  const backend = new Promise<BackendObject>((resolve) => {
    new QWebChannel(qtTransport, ({ objects }) => {
      const object = objects.backend;
      object.replied.connect((requestId, ok, payloadJson) => {
        const request = pending.get(requestId);
        if (!request) return;
        pending.delete(requestId);
        if (!ok) return request.reject(new Error(failureText(payloadJson)));
        const result = readReply(request.command, payloadJson);
        if (result.ok) request.resolve(result.value);
        else request.reject(new Error('back end sent a reply that is not JSON'));
      });
      object.emitted.connect((event, payloadJson) => listeners.deliver(event, payloadJson));
      resolve(object);
    });
  });

  return {
    async invoke(command, args) {
      const object = await backend;
      nextRequest += 1;
      const requestId = String(nextRequest);
      return new Promise((resolve, reject) => {
        pending.set(requestId, { command, resolve, reject });
        object.invoke(requestId, command, JSON.stringify(args));
      });
    },

    async listen(event, handler) {
      await backend;
      return listeners.add(event, handler);
    },
  };
}
