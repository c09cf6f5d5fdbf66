import { createLineSplitter } from './lineSplitter';
import { NO_TRAFFIC, parseTrafficSample, type TrafficRates } from './trafficSample';

/** The core controller's stream of rates, one JSON object a line, one line a second. */
export const TRAFFIC_URL = 'http://127.0.0.1:4788/traffic';
// The core sends a sample every second; a stream silent for longer than this is broken.
const STALE_MS = 3000;
const RETRY_MS = 1000;

export interface TrafficReading {
  rates: TrafficRates;
  /** Whether the rates come from a sample the stream delivered just now. */
  live: boolean;
}

export const NO_READING: TrafficReading = { rates: NO_TRAFFIC, live: false };

export interface TrafficStreamOptions {
  secret: string;
  onReading: (reading: TrafficReading) => void;
  url?: string;
  staleMs?: number;
  retryMs?: number;
}

// Resolves when the stream ends; rejects when it cannot be opened or breaks.
async function readSamples(
  url: string,
  secret: string,
  signal: AbortSignal,
  onSample: (rates: TrafficRates) => void,
): Promise<void> {
  const response = await fetch(url, { headers: { Authorization: `Bearer ${secret}` }, cache: 'no-store', signal });
  if (!response.ok || !response.body) throw new Error(`traffic stream: HTTP ${response.status}`);
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const lines = createLineSplitter();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    for (const line of lines.push(decoder.decode(value, { stream: true }))) {
      const sample = parseTrafficSample(line);
      if (sample) onSample(sample);
    }
  }
}

/**
 * Keeps the core's traffic stream open and reports each sample. A stream that fails, ends or stays
 * without a sample for `staleMs` reports zero rates and is opened again after `retryMs`. Returns the
 * function that closes it for good; nothing is reported after that.
 */
export function openTrafficStream({
  secret,
  onReading,
  url = TRAFFIC_URL,
  staleMs = STALE_MS,
  retryMs = RETRY_MS,
}: TrafficStreamOptions): () => void {
  let current: AbortController | null = null;
  let retry: ReturnType<typeof setTimeout> | undefined;
  let watchdog: ReturnType<typeof setTimeout> | undefined;

  const connect = () => {
    const attempt = new AbortController();
    current = attempt;
    const broken = () => {
      if (attempt.signal.aborted) return;
      attempt.abort();
      clearTimeout(watchdog);
      onReading(NO_READING);
      retry = setTimeout(connect, retryMs);
    };
    const expectSample = () => {
      clearTimeout(watchdog);
      watchdog = setTimeout(broken, staleMs);
    };
    expectSample();
    readSamples(url, secret, attempt.signal, (rates) => {
      if (attempt.signal.aborted) return;
      expectSample();
      onReading({ rates, live: true });
    }).then(broken, broken);
  };

  connect();
  return () => {
    clearTimeout(retry);
    clearTimeout(watchdog);
    current?.abort();
  };
}
