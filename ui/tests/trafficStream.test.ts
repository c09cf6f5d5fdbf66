import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it } from 'vitest';
import { openTrafficStream, type TrafficReading } from '../src/lib/trafficStream';

const SECRET = 'f00dfeedf00dfeedf00dfeedf00dfeed';
const STALE_MS = 300;
const RETRY_MS = 100;

type Answer = (request: IncomingMessage, response: ServerResponse) => void;

/** A local controller whose n-th request gets the n-th answer (the last one from then on). */
class TrafficServer {
  readonly requests: IncomingMessage[] = [];
  readonly closed: number[] = [];
  private server: Server | null = null;

  constructor(private readonly answers: Answer[]) {}

  async start(): Promise<string> {
    this.server = createServer((request, response) => {
      const index = this.requests.push(request) - 1;
      response.on('close', () => this.closed.push(index));
      this.answers[Math.min(index, this.answers.length - 1)](request, response);
    });
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/traffic`;
  }

  async stop(): Promise<void> {
    const { server } = this;
    if (!server) return;
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
}

const streaming =
  (...pieces: Array<string | Buffer>): Answer =>
  (_, response) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    for (const piece of pieces) response.write(piece);
  };
const ending =
  (...pieces: string[]): Answer =>
  (request, response) => {
    streaming(...pieces)(request, response);
    response.end();
  };
const refusing: Answer = (_, response) => response.writeHead(401).end('{"message":"Unauthorized"}');

const servers: TrafficServer[] = [];
const closers: Array<() => void> = [];
afterEach(async () => {
  for (const close of closers.splice(0)) close();
  await Promise.all(servers.splice(0).map((server) => server.stop()));
});

async function open(answers: Answer[], url?: string) {
  const server = new TrafficServer(answers);
  servers.push(server);
  const address = url ?? (await server.start());
  const readings: TrafficReading[] = [];
  const close = openTrafficStream({
    secret: SECRET,
    onReading: (reading) => readings.push(reading),
    url: address,
    staleMs: STALE_MS,
    retryMs: RETRY_MS,
  });
  closers.push(close);
  return { server, readings, close };
}

async function until(what: string, condition: () => boolean, timeoutMs = 3000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

const live = (up: number, down: number): TrafficReading => ({ rates: { up, down }, live: true });
const dead: TrafficReading = { rates: { up: 0, down: 0 }, live: false };

describe('openTrafficStream', () => {
  it('sends the secret and reports every sample as its line completes, across pieces and split characters', async () => {
    const euro = Buffer.from('€');
    const { server, readings } = await open([
      streaming(
        '{"up":1,"down":2}\n{"up":3,',
        '"down":4}\n',
        'not json\n\n',
        Buffer.concat([Buffer.from('{"up":5,"note":"'), euro.subarray(0, 1)]),
        Buffer.concat([euro.subarray(1), Buffer.from('","down":6}\n')]),
      ),
    ]);
    await until('three samples', () => readings.length === 3);
    expect(readings).toEqual([live(1, 2), live(3, 4), live(5, 6)]);
    expect(server.requests[0].headers.authorization).toBe(`Bearer ${SECRET}`);
  });

  it.each([
    ['an answer other than success', [refusing, streaming('{"up":9,"down":9}\n')]],
    ['a stream that ends', [ending('{"up":1,"down":1}\n'), streaming('{"up":9,"down":9}\n')]],
    ['a stream without a sample for too long', [streaming(), streaming('{"up":9,"down":9}\n')]],
    ['a stream of lines that are no samples', [streaming('[]\n', 'null\n', '{"up":\n'), streaming('{"up":9,"down":9}\n')]],
  ])('%s reports zero rates and opens the stream again', async (_, answers) => {
    const { server, readings } = await open(answers);
    await until('the second stream', () => readings.some((reading) => reading.rates.up === 9));
    expect(readings.filter((reading) => reading.rates.up !== 1)).toEqual([dead, live(9, 9)]);
    expect(server.requests).toHaveLength(2);
    expect(server.closed).toContain(0);
  });

  it('keeps retrying a controller that is not there', async () => {
    const { readings } = await open([], 'http://127.0.0.1:9/traffic');
    await until('three failed attempts', () => readings.length >= 3);
    expect(new Set(readings.map((reading) => JSON.stringify(reading)))).toEqual(new Set([JSON.stringify(dead)]));
  });

  it('once closed, ends the open stream and reports nothing more', async () => {
    const { server, readings, close } = await open([streaming('{"up":1,"down":1}\n')]);
    await until('the first sample', () => readings.length === 1);
    close();
    await until('the server to see the stream closed', () => server.closed.includes(0));
    await new Promise((resolve) => setTimeout(resolve, STALE_MS + RETRY_MS * 2));
    expect(readings).toEqual([live(1, 1)]);
    expect(server.requests).toHaveLength(1);
  });

  it('closed while waiting to retry, never opens it again', async () => {
    const { server, readings, close } = await open([refusing]);
    await until('the refusal', () => readings.length === 1);
    close();
    await new Promise((resolve) => setTimeout(resolve, RETRY_MS * 3));
    expect(server.requests).toHaveLength(1);
  });
});
