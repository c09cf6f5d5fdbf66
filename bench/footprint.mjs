// Memory and idle CPU of the desktop client under Xvfb, with the demo service and the stand-in core,
// for each subscription size given: the headless back end alone (what a process holding only the back
// end and the tray would cost), then the real window on the connect screen, connected, visible; hidden
// to the tray with its page frozen; and hidden after its renderer was released. Also the time to the
// first paint of a cold start and of the page rebuilt on show. Prints one table.
//
// Usage: flock /tmp/quorvel-ports.lock bench/footprint [--headless] [NODES...]   (see bench/footprint)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, createWriteStream } from 'node:fs';
import { once } from 'node:events';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { chromium } from '../tests/e2e/node_modules/playwright/index.mjs';
import { cpuUse, memory, tree } from './footprint-procs.mjs';
import { QUIET_DEMO_ARGS } from './window.mjs';

const ROOT = fileURLToPath(new URL('..', import.meta.url));
const ARGS = process.argv.slice(2);
// Only the headless rows: a quick look at the back end's memory, no window.
const HEADLESS_ONLY = ARGS.includes('--headless');
const SIZES = ARGS.filter((each) => each !== '--headless').map(Number);
if (SIZES.length === 0) SIZES.push(12, 10000);
const BINARY = process.env.QUORVEL_BIN ?? join(ROOT, 'build/release/bin/quorvel');
const VISIBLE_S = Number(process.env.FOOTPRINT_VISIBLE_S ?? 60);
const HIDDEN_S = Number(process.env.FOOTPRINT_HIDDEN_S ?? 120);
// Time for start-up work (first node list, rate stream, kept parsers) to end before a sample.
const SETTLE_S = Number(process.env.FOOTPRINT_SETTLE_S ?? 15);
// The release follows the hidden CPU sample, which must see only the frozen page.
const RELEASE_AFTER_MS = (HIDDEN_S + 5) * 1000;
const SLOW_MS = 180_000;
const APP_URL = 'quorvel://app/';
const ACCOUNT = { username: 'demo@quorvel.test', password: 'quorvel-demo' };
const WINDOW_CLOSER = join(ROOT, 'tests/e2e/smoke/close-window.py');

const work = mkdtempSync(join(tmpdir(), 'quorvel-footprint-'));
const running = new Set();
const rows = [];
const notes = [];

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

function launch(command, args, env, log) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const file = createWriteStream(join(work, log));
  let output = '';
  for (const stream of [child.stdout, child.stderr]) {
    stream.on('data', (chunk) => {
      output += chunk;
      file.write(chunk);
    });
  }
  running.add(child);
  child.on('exit', () => running.delete(child));
  return { child, output: () => output };
}

async function end(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  const stuck = setTimeout(() => child.kill('SIGKILL'), 15_000);
  await exited;
  clearTimeout(stuck);
}

async function until(what, probe, timeoutMs = SLOW_MS) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${timeoutMs} ms (logs in ${work})`);
    await sleep(0.1);
  }
}

async function freePort() {
  const server = createServer().listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

function sample(nodes, state, root, cpu) {
  const members = tree(root).map((member) => ({ ...member, ...memory(member.pid) }));
  rows.push({ nodes, state, members, cpu });
}

async function startDemo(nodes) {
  const config = join(work, `service-${nodes}.json`);
  const demo = launch('node', [join(ROOT, 'tools/demo-service/server.mjs'), '--port', '0', ...QUIET_DEMO_ARGS, '--nodes', String(nodes), '--write-client-config', config], {}, `service-${nodes}.log`);
  await until('the demo service', async () => /listening/.test(demo.output()));
  return { demo, config };
}

function clientEnv(nodes, config, extra = {}) {
  return {
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QUORVEL_DATA_DIR: join(work, `data-${nodes}`),
    QUORVEL_SYSTEM_PROXY: 'none',
    QUORVEL_SERVICE_CONFIG: config,
    ...extra,
  };
}

// The back end without any window: signed in, connected, the selection read.
async function measureHeadless(nodes, config) {
  const port = await freePort();
  const token = randomBytes(24).toString('hex');
  const env = clientEnv(nodes, config, { QUORVEL_BRIDGE_TOKEN: token, QUORVEL_DATA_DIR: join(work, `headless-${nodes}`) });
  const { child } = launch(BINARY, ['--headless', '--dev-bridge', String(port)], env, `headless-${nodes}.log`);
  const invoke = async (command, args = {}) => {
    const response = await fetch(`http://127.0.0.1:${port}/invoke/${command}`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
    const reply = await response.json();
    if (!reply.ok) throw new Error(`${command}: ${reply.error}`);
    return reply.value;
  };
  await until('the headless back end', () => invoke('get_app_config'));
  for (const [command, args] of [['init_app'], ['discover_and_bootstrap'], ['login', ACCOUNT], ['set_system_proxy', { enabled: true }], ['get_proxy_selection']]) {
    await invoke(command, args);
  }
  await sleep(SETTLE_S);
  sample(nodes, 'headless back end', child.pid, await cpuUse(child.pid, VISIBLE_S));
  await end(child);
}

async function attach(port) {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
  const page = await until('the window', async () =>
    browser.contexts().flatMap((context) => context.pages()).find((each) => each.url().startsWith(APP_URL)),
  );
  return { browser, page };
}

// The first paint of the page's current document, as wall-clock milliseconds.
function firstPaint(page) {
  return until('the first paint', () =>
    page.evaluate(() => {
      const paint = performance.getEntriesByName('first-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : undefined;
    }),
  );
}

async function signInAndConnect(page) {
  await page.addInitScript(() => {
    window.localStorage.setItem('quorvel:onboarded', 'true');
    window.localStorage.setItem('quorvel:language', 'en-US');
  });
  await page.reload();
  await until('the sign-in page', () => page.evaluate(() => !!document.querySelector('input[type="email"]')));
  await page.focus('input[type="email"]');
  await page.keyboard.type(ACCOUNT.username);
  await page.focus('input[type="password"]');
  await page.keyboard.type(ACCOUNT.password);
  await page.keyboard.press('Enter');
  const nodeShown = () => page.evaluate(() => /: .*\d/.test(document.querySelector('button[aria-haspopup="dialog"]')?.getAttribute('aria-label') ?? ''));
  await until('the node list', nodeShown);
  await page.click('[aria-describedby="connect-state"]', { force: true });
  await until('the connection', () => page.evaluate(() => document.getElementById('connect-state')?.textContent === 'Connected'));
}

function windowState() {
  let info = '';
  try {
    info = execFileSync('xwininfo', ['-name', 'Quorvel', '-int'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return { id: null, mapped: false };
  }
  return { id: /Window id: (\d+)/.exec(info)?.[1] ?? null, mapped: /Map State: IsViewable/.test(info) };
}

const hasRenderer = (root) => tree(root).some((member) => member.role === 'renderer');

async function measureWindow(nodes, config) {
  const port = await freePort();
  const env = clientEnv(nodes, config, {
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QUORVEL_DISCARD_AFTER_MS: String(RELEASE_AFTER_MS),
  });
  const started = Date.now();
  const { child } = launch(BINARY, [], env, `window-${nodes}.log`);
  await until('the debugging port', async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok);
  let { browser, page } = await attach(port);
  notes.push(`${nodes} nodes: cold start to the first paint: ${Math.round((await firstPaint(page)) - started)} ms`);
  await signInAndConnect(page);
  // An attached debugger keeps domains enabled in the page; the figures are taken without one.
  await browser.close();
  await sleep(SETTLE_S);
  sample(nodes, 'window visible', child.pid, await cpuUse(child.pid, VISIBLE_S));

  execFileSync('python3', [WINDOW_CLOSER, windowState().id]);
  const hidden = Date.now();
  await until('the hidden window', async () => !windowState().mapped);
  await sleep(2);
  sample(nodes, 'hidden', child.pid, await cpuUse(child.pid, HIDDEN_S));

  const releaseWait = hidden + RELEASE_AFTER_MS + 30_000 - Date.now();
  const released = await until('the release of the renderer', async () => !hasRenderer(child.pid), releaseWait).catch(() => false);
  if (released) {
    await sleep(5);
    sample(nodes, 'hidden, released', child.pid, await cpuUse(child.pid, Math.min(HIDDEN_S, 30)));
  } else {
    notes.push(`${nodes} nodes: the renderer was not released while hidden`);
  }

  const shown = Date.now();
  const { QTWEBENGINE_REMOTE_DEBUGGING: _debugging, ...secondEnv } = env;
  const second = launch(BINARY, [], secondEnv, `second-${nodes}.log`);
  await once(second.child, 'exit');
  await until('the shown window', async () => windowState().mapped);
  ({ browser, page } = await attach(port));
  const painted = (await firstPaint(page)) - shown;
  notes.push(`${nodes} nodes: show request to the first paint of the rebuilt page: ${painted > 0 ? `${Math.round(painted)} ms` : 'not rebuilt'}`);
  await browser.close();
  await end(child);
}

function printTable() {
  const order = ['quorvel', 'zygote', 'renderer', 'gpu-process', 'utility (NetworkService)'];
  const roles = [...new Set(rows.flatMap((row) => row.members.map((member) => member.role)))]
    .filter((each) => each !== 'core')
    .sort((a, b) => (order.indexOf(a) + 1 || 99) - (order.indexOf(b) + 1 || 99));
  const header = ['nodes', 'state', ...roles, 'app total', 'core', 'cpu app %', 'cpu tree %'];
  const lines = rows.map(({ nodes, state, members, cpu }) => {
    const pss = (wanted) => members.filter((member) => wanted(member.role)).reduce((sum, member) => sum + (member.pss ?? 0), 0);
    const share = (wanted) => cpu.filter((member) => wanted(member.role)).reduce((sum, member) => sum + member.percent, 0);
    const app = (each) => each !== 'core';
    return [
      String(nodes),
      state,
      ...roles.map((each) => (members.some((member) => member.role === each) ? pss((role) => role === each).toFixed(1) : '')),
      pss(app).toFixed(1),
      pss((role) => role === 'core').toFixed(1),
      share(app).toFixed(3),
      share(() => true).toFixed(3),
    ];
  });
  const widths = header.map((title, column) => Math.max(title.length, ...lines.map((line) => line[column].length)));
  const format = (cells) => cells.map((cell, column) => (column < 2 ? cell.padEnd(widths[column]) : cell.padStart(widths[column]))).join('  ');
  console.log(`PSS in MB (smaps_rollup); idle CPU as % of one core: visible and headless over ${VISIBLE_S} s, hidden over ${HIDDEN_S} s, released over ${Math.min(HIDDEN_S, 30)} s`);
  console.log(format(header));
  for (const line of lines) console.log(format(line));
  for (const note of notes) console.log(note);
}

// Without a tray host the window's close button minimises instead of hiding to the tray.
async function startTrayHost() {
  launch('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {}, 'trayer.log');
  await until('the tray host', async () => /IsViewable/.test(execFileSync('xwininfo', ['-name', 'panel'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })));
}

try {
  if (!HEADLESS_ONLY) await startTrayHost();
  for (const nodes of SIZES) {
    const { demo, config } = await startDemo(nodes);
    await measureHeadless(nodes, config);
    if (!HEADLESS_ONLY) await measureWindow(nodes, config);
    await end(demo.child);
  }
  printTable();
} finally {
  // The client's own exit path stops the core it started; killed outright, it would leave the core running.
  await Promise.all([...running].map(end));
  rmSync(work, { recursive: true, force: true });
}
