// What the benchmarks of the real Qt window share: the demo service and the client started in a
// scratch directory, the page reached through the web view's debugging port, the count of React
// commits, and signing in.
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
export const BINARY = process.env.QUORVEL_BIN ?? join(ROOT, 'build/release/bin/quorvel');
export const SLOW_MS = 180_000;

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

async function stopAll(children) {
  for (const child of children.reverse()) child.kill('SIGTERM');
  await new Promise((resolve) => setTimeout(resolve, 2000));
}

/**
 * Runs `measure(window)` against the demo service (started with `serviceArgs`) and the client
 * (with `clientEnv` added to its environment), their logs in a scratch directory kept only while
 * it runs. `window` has the `page` (counting commits in `window.__benchCommits`), the `client`
 * process and `signIn()`. A failed run leaves its logs behind and names where.
 */
export async function withWindow({ name, serviceArgs = [], clientEnv = {} }, measure) {
  const work = mkdtempSync(join(tmpdir(), `quorvel-${name}-bench-`));
  const children = [];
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
    const service = join(work, 'service.json');
    const demo = start('node', [SERVER, '--port', '0', ...serviceArgs, '--write-client-config', service], {}, 'service.log');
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
        QUORVEL_SERVICE_CONFIG: service,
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
    await page.addInitScript(countCommits);
    await page.reload();

    const signIn = async () => {
      await until('the sign-in page', () => page.evaluate(() => !!document.querySelector('input[type="email"]')));
      await page.focus('input[type="email"]');
      await page.keyboard.type('demo@quorvel.test');
      await page.focus('input[type="password"]');
      await page.keyboard.type('quorvel-demo');
      await page.keyboard.press('Enter');
    };
    await measure({ page, client: client.child, signIn });
    await browser.close();
  } catch (error) {
    await stopAll(children);
    throw new Error(`${error.message} (logs in ${work})`);
  }
  await stopAll(children);
  rmSync(work, { recursive: true, force: true });
}
