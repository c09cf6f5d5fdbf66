// What the benchmarks of the real Qt window share: the demo service with a large subscription, the
// client on a private data directory with the web view's debugging port open, the page reached
// through that port, and the sign-in. Each benchmark prints its own figures.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../tests/e2e/node_modules/playwright/index.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const SERVER = join(ROOT, 'tools/demo-service/server.mjs');
const APP_URL = 'quorvel://app/';
const SLOW_MS = 180_000;
// The service's one-off alert and update offer would cover the window with their dialogs.
export const QUIET_DEMO_ARGS = ['--alert', 'hidden', '--latest-version', '0'];

export const DEFAULT_BINARY = join(ROOT, 'build/release/bin/quorvel');

export async function until(what, probe, timeoutMs = SLOW_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms`;
}

// Counts React commits from before the page's scripts run, the way developer tools are told of them.
export function countCommits() {
  window.__benchCommits = 0;
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    renderers: new Map(),
    supportsFiber: true,
    inject: () => 1,
    onScheduleFiberRoot() {},
    onCommitFiberRoot() {
      window.__benchCommits += 1;
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
}

/**
 * In the page: notes in `window.__benchAnswers` when each large answer arrives, before the page reads
 * it; with `marker`, only the answers whose message holds it (other large answers arrive meanwhile).
 */
export function watchLargeAnswers(marker = '') {
  const transport = window.qt.webChannelTransport;
  const deliver = transport.onmessage;
  window.__benchAnswers = [];
  transport.onmessage = (message) => {
    if (typeof message.data === 'string' && message.data.length > 100_000 && message.data.includes(marker)) window.__benchAnswers.push(performance.now());
    deliver(message);
  };
}

// Runs before the page's scripts: past the onboarding, in English.
function startInEnglish() {
  window.localStorage.setItem('quorvel:onboarded', 'true');
  window.localStorage.setItem('quorvel:language', 'en-US');
}

/**
 * Runs `measure({ page, client })` against the window of `binary` (the `client` process, with
 * `clientEnv` added to its environment) with a demo subscription of `nodes` nodes (the demo's own
 * without), signed in. `initScript` runs in the page before its own scripts. Everything started is
 * stopped afterwards and its logs removed, unless the run failed.
 */
export async function withSignedInWindow({ name, nodes, binary = DEFAULT_BINARY, clientEnv = {}, initScript }, measure) {
  const work = mkdtempSync(join(tmpdir(), `quorvel-${name}-bench-`));
  const children = [];
  let failed = true;
  const start = (command, args, env, log) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    child.on('exit', () => writeFileSync(join(work, log), Buffer.concat(chunks)));
    children.push(child);
    return { child, output: () => Buffer.concat(chunks).toString() };
  };
  try {
    const nodeArgs = nodes === undefined ? [] : ['--nodes', String(nodes)];
    const demo = start('node', [SERVER, '--port', '0', ...QUIET_DEMO_ARGS, ...nodeArgs, '--write-client-config', join(work, 'service.json')], {}, 'service.log');
    await until('the demo service', async () => /listening/.test(demo.output()));

    const debugPort = await freePort();
    const client = start(
      binary,
      [],
      {
        QTWEBENGINE_DISABLE_SANDBOX: '1',
        QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
        QUORVEL_DATA_DIR: join(work, 'data'),
        QUORVEL_SYSTEM_PROXY: 'none',
        QUORVEL_SERVICE_CONFIG: join(work, 'service.json'),
        ...clientEnv,
      },
      'client.log',
    );
    const endpoint = `http://127.0.0.1:${debugPort}`;
    await until('the debugging port', async () => (await fetch(`${endpoint}/json/version`)).ok);
    const browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
    const page = await until('the window', async () =>
      browser.contexts().flatMap((context) => context.pages()).find((each) => each.url().startsWith(APP_URL)),
    );
    await page.addInitScript(startInEnglish);
    if (initScript) await page.addInitScript(initScript);
    await page.reload();

    await until('the sign-in page', () => page.evaluate(() => !!document.querySelector('input[type="email"]')));
    await page.focus('input[type="email"]');
    await page.keyboard.type('demo@quorvel.test');
    await page.focus('input[type="password"]');
    await page.keyboard.type('quorvel-demo');
    await page.keyboard.press('Enter');

    await measure({ page, client: client.child });
    await browser.close();
    failed = false;
  } finally {
    for (const child of children.reverse()) child.kill('SIGTERM');
    await new Promise((resolve) => setTimeout(resolve, 2000));
    if (failed) console.error(`logs kept in ${work}`);
    else rmSync(work, { recursive: true, force: true });
  }
}
