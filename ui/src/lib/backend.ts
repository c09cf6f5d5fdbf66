import { createHttpTransport } from './bridge/httpTransport';
import type { Transport, Unlisten } from './bridge/transport';
import { createWebChannelTransport, type QWebChannelConstructor } from './bridge/webChannelTransport';

declare global {
  interface Window {
    qt?: { webChannelTransport?: unknown };
    /** Injected by the Qt shell (qwebchannel.js) before the page's own scripts run. */
    QWebChannel?: QWebChannelConstructor;
  }
}

let transport: Transport | undefined;

function chooseTransport(): Transport {
  const qtTransport = window.qt?.webChannelTransport;
  if (qtTransport) {
    if (!window.QWebChannel) throw new Error('QWebChannel is not available in this page');
    return createWebChannelTransport(qtTransport, window.QWebChannel);
  }
  return createHttpTransport(new URL('/bridge/', window.location.href));
}

function current(): Transport {
  transport ??= chooseTransport();
  return transport;
}

/** Calls a back-end command; rejects with an Error whose message is the back end's error text. */
export async function invoke<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await current().invoke(name, args)) as T;
}

/** Subscribes to a back-end event; resolves to the function that ends the subscription. */
export async function listen<T>(event: string, cb: (payload: T) => void): Promise<Unlisten> {
  return current().listen(event, (payload) => cb(payload as T));
}
