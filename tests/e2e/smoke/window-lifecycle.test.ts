import type { ChildProcess } from 'node:child_process';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, expect, test, type Browser, type Page } from '@playwright/test';
import { freePort, startLogged, stop, waitUntil } from '../support/processes';
import { binary, environment, exitStatus, pressCloseButton, windowMapped, xOutput } from './desktop';

// The window hidden to the tray costs nothing: its page is frozen at once and its renderer released
// after a while, then rebuilt when the window comes back. The engine refuses to freeze a page with a
// debugger attached, so each check detaches while the window is hidden and attaches again after.

const STARTUP_MS = 90_000;
const RELEASE_AFTER_MS = 8_000;
const APP_URL = 'quorvel://app/';

/** The program's renderers: the web engine's zygote forks them without a command line of their own. */
async function renderers(root: number): Promise<number> {
  const parents = new Map<number, number>();
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => null);
    if (stat !== null) parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
  }
  const children = (pid: number) => [...parents].filter(([, parent]) => parent === pid).map(([child]) => child);
  const zygotes = children(root).filter((pid) => parents.has(pid));
  return zygotes.flatMap(children).length;
}

async function attach(port: number): Promise<{ browser: Browser; page: Page }> {
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`, { noDefaults: true });
  let page: Page | undefined;
  await expect
    .poll(() => (page = browser.contexts().flatMap((context) => context.pages()).find((each) => each.url().startsWith(APP_URL))) !== undefined, {
      timeout: STARTUP_MS,
    })
    .toBe(true);
  return { browser, page: page! };
}

/** The sign-in page once booted through the command bridge; null while booting. */
function signInHeading(page: Page): Promise<string | null> {
  return page
    .evaluate(() => (document.querySelector('[aria-busy="true"]') ? null : (document.querySelector('h1')?.textContent ?? null)))
    .catch(() => null);
}

test.describe('the window hidden to the tray', () => {
  test.describe.configure({ mode: 'serial' });

  let dataDir: string;
  let host: ChildProcess;
  let program: ChildProcess;
  let port: number;
  let logFile: string;

  /** Brings the window back the way a second launch does. */
  async function showAgain(logName: string): Promise<void> {
    const second = startLogged(binary, [], { env: environment(dataDir), logFile: test.info().outputPath(logName) });
    expect(await exitStatus(second)).toBe(0);
    await expect.poll(windowMapped).toBe(true);
  }

  async function hide(): Promise<void> {
    await pressCloseButton();
    await expect.poll(windowMapped).toBe(false);
    expect(program.exitCode).toBeNull();
  }

  test.beforeAll(async ({}, testInfo) => {
    dataDir = await mkdtemp(join(tmpdir(), 'quorvel-lifecycle-'));
    // Without a tray host the close button minimises the window instead of hiding it.
    host = startLogged('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
      env: process.env,
      logFile: testInfo.outputPath('trayer.log'),
    });
    await waitUntil('trayer', host, async () => /IsViewable/.test(await xOutput('xwininfo', ['-name', 'panel', '-stats'])), 15_000);
    port = await freePort();
    logFile = testInfo.outputPath('quorvel.log');
    program = startLogged(binary, [], {
      env: { ...environment(dataDir, port), QUORVEL_DISCARD_AFTER_MS: String(RELEASE_AFTER_MS) },
      logFile,
    });
    await waitUntil('quorvel', program, async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok, STARTUP_MS);
    const { browser, page } = await attach(port);
    await expect.poll(() => signInHeading(page), { timeout: STARTUP_MS }).toMatch(/^(Sign in|登录)$/);
    await browser.close();
  });

  test.afterAll(async () => {
    if (program) await stop(program);
    if (host) await stop(host);
    if (dataDir) await rm(dataDir, { recursive: true, force: true });
  });

  test('hiding freezes the page: its timers stand still until the window is shown, and it hears of both', async () => {
    let { browser, page } = await attach(port);
    await page.evaluate(() => {
      const record = window as unknown as { ticks: number; lifecycle: string[]; startedAt: number };
      record.ticks = 0;
      record.lifecycle = [];
      record.startedAt = Date.now();
      setInterval(() => (record.ticks += 1), 100);
      for (const event of ['freeze', 'resume']) document.addEventListener(event, () => record.lifecycle.push(event));
    });
    await browser.close();

    await hide();
    const hiddenFor = 3_000;
    await new Promise((resolve) => setTimeout(resolve, hiddenFor));
    await showAgain('show-frozen.log');

    ({ browser, page } = await attach(port));
    const seen = await page.evaluate(() => {
      const record = window as unknown as { ticks: number; lifecycle: string[]; startedAt: number };
      return { ticks: record.ticks, lifecycle: record.lifecycle, running: Date.now() - record.startedAt };
    });
    await browser.close();
    expect(seen.lifecycle).toEqual(['freeze', 'resume']);
    // The same document lives on, but its timer missed the time hidden.
    expect(seen.ticks * 100).toBeLessThan(seen.running - hiddenFor + 1_000);
    expect(await renderers(program.pid!)).toBe(1);
  });

  test('after the delay hidden, the renderer is released, and showing the window rebuilds the page', async () => {
    await hide();
    await expect.poll(() => renderers(program.pid!), { timeout: RELEASE_AFTER_MS + 20_000 }).toBe(0);
    expect(await readFile(logFile, 'utf8')).toContain("hidden window's page released");

    const showRequested = Date.now();
    await showAgain('show-released.log');
    const { browser, page } = await attach(port);
    // A page that boots to the sign-in page has its command bridge back.
    await expect.poll(() => signInHeading(page), { timeout: STARTUP_MS }).toMatch(/^(Sign in|登录)$/);
    const rebuilt = await page.evaluate(() => ({
      discarded: (document as Document & { wasDiscarded?: boolean }).wasDiscarded,
      startedAt: performance.timeOrigin,
    }));
    await browser.close();
    expect(rebuilt.discarded).toBe(true);
    expect(rebuilt.startedAt).toBeGreaterThan(showRequested);
    expect(await renderers(program.pid!)).toBe(1);
  });
});
