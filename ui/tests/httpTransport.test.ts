import { once } from 'node:events';
import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { EventSource } from 'eventsource';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { createHttpTransport } from '../src/lib/bridge/httpTransport';
import type { Transport } from '../src/lib/bridge/transport';

// A small bridge: it answers like the back end's dev bridge and records what it was sent.
const streams = new Set<ServerResponse>();
let streamsOpened = 0;
let streamsToRefuse = 0;

function readBody(request: IncomingMessage): Promise<string> {
  return new Promise((resolve) => {
    let body = '';
    request.on('data', (chunk) => (body += chunk));
    request.on('end', () => resolve(body));
  });
}

function answer(response: ServerResponse, status: number, body: string): void {
  response.writeHead(status, { 'Content-Type': 'application/json' }).end(body);
}

const server = createServer(async (request, response) => {
  const url = request.url ?? '';
  if (request.method === 'GET' && url === '/bridge/events') {
    if (streamsToRefuse > 0) {
      streamsToRefuse -= 1;
      return answer(response, 502, '{"ok":false,"error":"bridge is restarting"}');
    }
    streamsOpened += 1;
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    response.write(': connected\n\n');
    streams.add(response);
    request.on('close', () => streams.delete(response));
    return;
  }
  const command = decodeURIComponent(url.replace(/^\/bridge\/invoke\//, ''));
  const body = await readBody(request);
  switch (command) {
    case 'echo':
      return answer(response, 200, JSON.stringify({
        ok: true,
        value: { method: request.method, contentType: request.headers['content-type'], args: JSON.parse(body) },
      }));
    case 'get_null':
      return answer(response, 200, '{"ok":true,"value":null}');
    case 'fail':
      return answer(response, 200, '{"ok":false,"error":"mihomo is not ready"}');
    case 'no_token':
      return answer(response, 401, '{"ok":false,"error":"missing or wrong bridge token"}');
    case 'gateway':
      return answer(response, 502, '<html>Bad Gateway</html>');
    case 'odd_success':
      return answer(response, 500, '{"ok":true,"value":1}');
    default:
      return answer(response, 404, 'not found');
  }
});

function emit(event: string, payload: string): void {
  for (const stream of streams) stream.write(`event: ${event}\ndata: ${payload}\n\n`);
}

let port: number;
let transport: Transport;

beforeAll(async () => {
  vi.stubGlobal('EventSource', EventSource);
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  ({ port } = server.address() as AddressInfo);
  transport = createHttpTransport(new URL(`http://127.0.0.1:${port}/bridge/`));
});

afterAll(() => {
  server.closeAllConnections();
  server.close();
  vi.unstubAllGlobals();
});

describe('invoke over HTTP', () => {
  it('posts the arguments as JSON and resolves with the value', async () => {
    await expect(transport.invoke('echo', { enabled: true, name: '🇭🇰 香港 01' })).resolves.toEqual({
      method: 'POST',
      contentType: 'application/json',
      args: { enabled: true, name: '🇭🇰 香港 01' },
    });
    await expect(transport.invoke('get_null', {})).resolves.toBeNull();
  });

  it.each([
    ['a failed command', 'fail', 'mihomo is not ready'],
    ['a refused request', 'no_token', 'missing or wrong bridge token'],
    ['an answer that is not the bridge', 'gateway', 'bridge answered HTTP 502 without a result'],
    ['a success claimed with an error status', 'odd_success', 'bridge answered HTTP 500 without a result'],
  ])('rejects %s with its text', async (_, command, text) => {
    await expect(transport.invoke(command, {})).rejects.toThrow(new Error(text));
  });
});

describe('listen over HTTP', () => {
  it('shares one stream, delivers parsed payloads by name, and closes it after the last unlisten', async () => {
    const connection: unknown[] = [];
    const status: unknown[] = [];
    const stopConnection = await transport.listen('connection-changed', (payload) => connection.push(payload));
    const stopStatus = await transport.listen('mihomo-status', (payload) => status.push(payload));
    expect(streamsOpened).toBe(1);

    emit('connection-changed', 'false');
    emit('mihomo-status', '{"ready":true,"error":null}');
    emit('subscription-updated', 'null');
    await vi.waitFor(() => expect(status).toHaveLength(1));
    expect(connection).toEqual([false]);
    expect(status).toEqual([{ ready: true, error: null }]);

    stopConnection();
    emit('connection-changed', 'true');
    emit('mihomo-status', '{"ready":false,"error":null}');
    await vi.waitFor(() => expect(status).toHaveLength(2));
    expect(connection).toEqual([false]);

    stopStatus();
    await vi.waitFor(() => expect(streams.size).toBe(0));

    const again: unknown[] = [];
    const stopAgain = await transport.listen('connection-changed', (payload) => again.push(payload));
    expect(streamsOpened).toBe(2);
    emit('connection-changed', 'true');
    await vi.waitFor(() => expect(again).toEqual([true]));
    stopAgain();
  });

  it('opens the stream again after it was refused', async () => {
    streamsToRefuse = 1;
    const restarting = createHttpTransport(new URL(`http://127.0.0.1:${port}/bridge/`), 50);
    const received: unknown[] = [];
    const stop = await restarting.listen('proxy-mode-changed', (payload) => received.push(payload));
    await vi.waitFor(() => expect(streams.size).toBe(1));

    emit('proxy-mode-changed', '"advanced"');
    await vi.waitFor(() => expect(received).toEqual(['advanced']));
    stop();
    await vi.waitFor(() => expect(streams.size).toBe(0));
  });
});
