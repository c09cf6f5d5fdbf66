// The logs screen in the real Qt window (Chromium 102), measured through the web view's debugging
// port: the screen full at 1,000 entries while the stand-in core writes LINES lines a second with
// mixed levels, auto-scroll on. Prints the CPU share of one core taken by the web engine's renderer
// and by the client process over SECONDS, and the page's React commits a second meanwhile.
//
// Usage: flock /tmp/quorvel-ports.lock bench/logs-screen.sh [LINES] [SECONDS]   (release build by default)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '../tests/e2e/node_modules/playwright/index.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const LINES = Number(process.argv[2] ?? 200);
const SECONDS = Number(process.argv[3] ?? 30);
const BINARY = process.env.QUORVEL_BIN ?? join(ROOT, 'build/release/bin/quorvel');
const SERVER = join(ROOT, 'tools/demo-service/server.mjs');
const APP_URL = 'quorvel://app/';
const SLOW_MS = 120_000;
const FULL = 1000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

const work = mkdtempSync(join(tmpdir(), 'quorvel-logs-bench-'));
const children = [];

function start(command, args, env, log) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const chunks = [];
  child.stdout.on('data', (chunk) => chunks.push(chunk));
  child.stderr.on('data', (chunk) => chunks.push(chunk));
  child.on('exit', () => writeFileSync(join(work, log), Buffer.concat(chunks)));
  children.push(child);
  return { child, output: () => Buffer.concat(chunks).toString() };
}

async function until(what, probe, timeoutMs = SLOW_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms (logs in ${work})`);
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

// /proc/<pid>/stat: the command name in parentheses may hold spaces; the fields after it are fixed.
function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), stat(name).parent);
    } catch {
      // Gone meanwhile.
    }
  }
  const isBelow = (pid) => {
    for (let at = parents.get(pid); at !== undefined && at > 1; at = parents.get(at)) if (at === root) return true;
    return false;
  };
  return [...parents.keys()].filter(isBelow);
}

function renderers(client) {
  return descendants(client).filter((pid) => {
    const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    return command.includes('QtWebEngineProcess') && command.includes('--type=renderer');
  });
}

function ticksOf(pids) {
  return pids.reduce((sum, pid) => sum + stat(pid).ticks, 0);
}

// Counts React commits from before the page's scripts run, the way developer tools are told of them.
function countCommits() {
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
  window.localStorage.setItem('quorvel:onboarded', 'true');
  window.localStorage.setItem('quorvel:language', 'en-US');
}

const entryCount = (page) =>
  page.evaluate(() => Number(document.querySelector('[role="listitem"][aria-setsize]')?.getAttribute('aria-setsize') ?? 0));

try {
  const demo = start('node', [SERVER, '--port', '0', '--write-client-config', join(work, 'service.json')], {}, 'service.log');
  await until('the demo service', async () => /listening/.test(demo.output()));

  const debugPort = await freePort();
  const client = start(
    BINARY,
    [],
    {
      QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
      QUORVEL_DATA_DIR: join(work, 'data'),
      QUORVEL_SYSTEM_PROXY: 'none',
      QUORVEL_SERVICE_CONFIG: join(work, 'service.json'),
      // The core inherits the client's environment.
      STANDIN_LOG_LINES_PER_SECOND: String(LINES),
    },
    'client.log',
  );
  const endpoint = `http://127.0.0.1:${debugPort}`;
  await until('the debugging port', async () => (await fetch(`${endpoint}/json/version`)).ok);
  const browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
  const page = await until('the window', async () =>
    browser.contexts().flatMap((context) => context.pages()).find((each) => each.url().startsWith(APP_URL)),
  );
  await page.addInitScript(countCommits);
  await page.reload();

  await until('the sign-in page', () => page.evaluate(() => !!document.querySelector('input[type="email"]')));
  await page.focus('input[type="email"]');
  await page.keyboard.type('demo@quorvel.test');
  await page.focus('input[type="password"]');
  await page.keyboard.type('quorvel-demo');
  await page.keyboard.press('Enter');
  await until('the main view', () => page.evaluate(() => !!document.querySelector('[data-testid="nav-logs"]')));
  await page.click('[data-testid="nav-logs"]');
  await until(`${FULL} entries`, async () => (await entryCount(page)) === FULL);

  const pids = renderers(client.child.pid);
  if (pids.length === 0) throw new Error('no web engine renderer found below the client');
  const before = { renderer: ticksOf(pids), client: ticksOf([client.child.pid]), commits: await page.evaluate(() => window.__benchCommits) };
  const started = Date.now();
  await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
  const after = { renderer: ticksOf(pids), client: ticksOf([client.child.pid]), commits: await page.evaluate(() => window.__benchCommits) };
  const elapsed = (Date.now() - started) / 1000;
  const share = (ticks) => `${((100 * ticks) / TICKS_PER_SECOND / elapsed).toFixed(1)}%`;

  console.log(`logs screen at ${await entryCount(page)} entries, core writing ${LINES} lines/s, over ${elapsed.toFixed(1)} s:`);
  console.log(`  web engine renderer CPU: ${share(after.renderer - before.renderer)} of one core`);
  console.log(`  client process CPU: ${share(after.client - before.client)} of one core`);
  console.log(`  React commits: ${((after.commits - before.commits) / elapsed).toFixed(1)} a second`);
  await browser.close();
} finally {
  for (const child of children.reverse()) child.kill('SIGTERM');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  rmSync(work, { recursive: true, force: true });
}
