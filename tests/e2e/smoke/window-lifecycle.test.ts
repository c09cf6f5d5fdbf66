import type { ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, expect, test, type Browser, type Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, startDemoService } from '../support/demoService';
import { freePort, startLogged, stop, waitUntil } from '../support/processes';
import { binary, environment, exitStatus, pressCloseButton, windowMapped, xOutput } from './desktop';

// The window hidden to the tray costs nothing: its page is frozen at once and its renderer released
// after a while, then rebuilt when the window comes back. The engine refuses to freeze a page with a
// debugger attached, so each check detaches while the window is hidden and attaches again after.
// What the window showed outlives the release: the logs screen comes back with its entries.

const STARTUP_MS = 90_000;
const RELEASE_AFTER_MS = 8_000;
const APP_URL = 'quorvel://app/';
// Read by the stand-in core from its home, the data directory, at each start: a steady trickle of lines.
const CORE_SWITCHES = 'STANDIN_LOG_LINES_PER_SECOND=4\n';
const FIRST_ROWS = 5;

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

/** Signs in through the form, past the onboarding as a returning user, and waits for the main view. */
async function signIn(page: Page): Promise<void> {
  await page.evaluate(() => localStorage.setItem('quorvel:onboarded', 'true'));
  await page.reload();
  await expect.poll(() => signInHeading(page), { timeout: STARTUP_MS }).toMatch(/^(Sign in|登录)$/);
  // Locator actions need APIs the engine's Chromium 102 lacks: focus and type instead.
  for (const [field, text] of [
    ['input[type="email"]', DEMO_ACCOUNTS.active],
    ['input[type="password"]', DEMO_PASSWORD],
  ]) {
    await page.focus(field);
    await page.keyboard.type(text);
  }
  await page.keyboard.press('Enter');
  await expect.poll(() => page.evaluate(() => document.querySelector('[data-testid="nav-logs"]') !== null), { timeout: STARTUP_MS }).toBe(true);
}

/** Clicks, through the DOM, the element of this selector whose whole text matches. */
async function click(page: Page, selector: string, text?: RegExp): Promise<void> {
  await expect
    .poll(() =>
      page.evaluate(
        ({ selector, source }) => {
          const target = Array.from(document.querySelectorAll<HTMLElement>(selector)).find(
            (each) => source === undefined || new RegExp(`^(?:${source})$`).test(each.textContent?.trim() ?? ''),
          );
          target?.click();
          return target !== undefined;
        },
        { selector, source: text?.source },
      ),
    )
    .toBe(true);
}

interface LogsView {
  /** The texts of the first rows drawn, the oldest entries while the list is scrolled to its top. */
  firstRows: string[];
  count: number;
  filter: string | null;
  autoScroll: string | null;
}

/** The logs screen as a user sees it; null while another view shows. */
function logsView(page: Page): Promise<LogsView | null> {
  return page
    .evaluate((first) => {
      const list = document.querySelector('[role="region"][aria-label="Proxy core output"], [role="region"][aria-label="代理程序输出"]');
      if (!list) return null;
      const rows = Array.from(list.querySelectorAll('[role="listitem"]'));
      return {
        firstRows: rows.slice(0, first).map((row) => row.textContent ?? ''),
        count: Number(rows[0]?.getAttribute('aria-setsize') ?? 0),
        filter: document.querySelector('[role="group"] button[aria-pressed="true"]')?.textContent ?? null,
        autoScroll: document.querySelector('[role="checkbox"]')?.getAttribute('aria-checked') ?? null,
      };
    }, FIRST_ROWS)
    .catch(() => null);
}

test.describe('the window hidden to the tray', () => {
  test.describe.configure({ mode: 'serial' });

  let workDir: string;
  let dataDir: string;
  let host: ChildProcess;
  let program: ChildProcess;
  let service: ChildProcess | undefined;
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
    workDir = await mkdtemp(join(tmpdir(), 'quorvel-lifecycle-'));
    dataDir = join(workDir, 'data');
    await mkdir(dataDir);
    await writeFile(join(dataDir, 'standin-switches'), CORE_SWITCHES);
    const serviceConfig = join(workDir, 'service.json');
    service = (await startDemoService(serviceConfig, testInfo.outputPath('demo-service.log'))).process;
    // Without a tray host the close button minimises the window instead of hiding it.
    host = startLogged('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
      env: process.env,
      logFile: testInfo.outputPath('trayer.log'),
    });
    await waitUntil('trayer', host, async () => /IsViewable/.test(await xOutput('xwininfo', ['-name', 'panel', '-stats'])), 15_000);
    port = await freePort();
    logFile = testInfo.outputPath('quorvel.log');
    program = startLogged(binary, [], {
      env: { ...environment(dataDir, port), QUORVEL_SERVICE_CONFIG: serviceConfig, QUORVEL_DISCARD_AFTER_MS: String(RELEASE_AFTER_MS) },
      logFile,
    });
    await waitUntil('quorvel', program, async () => (await fetch(`http://127.0.0.1:${port}/json/version`)).ok, STARTUP_MS);
    const { browser, page } = await attach(port);
    await expect.poll(() => signInHeading(page), { timeout: STARTUP_MS }).toMatch(/^(Sign in|登录)$/);
    await signIn(page);
    await browser.close();
  });

  test.afterAll(async () => {
    if (program) await stop(program);
    if (service) await stop(service);
    if (host) await stop(host);
    if (workDir) await rm(workDir, { recursive: true, force: true });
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

  test('after the delay hidden, the renderer is released, and showing the window rebuilds the page with the logs still there', async () => {
    let { browser, page } = await attach(port);
    await click(page, '[data-testid="nav-logs"]');
    // Off the defaults, so that coming back on them would show: the list stays at its top, on its oldest warnings.
    await click(page, '[role="checkbox"]');
    await click(page, '[role="group"] button', /Warning|警告/);
    await expect.poll(async () => (await logsView(page))?.autoScroll).toBe('false');
    // More than the rows compared, so that rows coming later cannot pass for them.
    await expect.poll(async () => (await logsView(page))?.count ?? 0, { timeout: STARTUP_MS }).toBeGreaterThan(FIRST_ROWS);
    await page.evaluate(() => document.querySelector('[role="region"]')?.scrollTo({ top: 0 }));
    // Let the list take the last lines in before reading it: the page must not change between the reading and the hiding.
    await page.waitForTimeout(500);
    const before = (await logsView(page))!;
    expect(before.firstRows).toHaveLength(FIRST_ROWS);
    expect(before.firstRows.every((row) => /\[WARNING\].*chatter line \d+/.test(row)), before.firstRows.join('\n')).toBe(true);
    await browser.close();

    await hide();
    await expect.poll(() => renderers(program.pid!), { timeout: RELEASE_AFTER_MS + 20_000 }).toBe(0);
    expect(await readFile(logFile, 'utf8')).toContain("hidden window's page released");

    const showRequested = Date.now();
    await showAgain('show-released.log');
    ({ browser, page } = await attach(port));
    // The rebuilt page boots through the command bridge and reopens the screen it showed.
    await expect.poll(async () => (await logsView(page))?.firstRows, { timeout: STARTUP_MS }).toEqual(before.firstRows);
    const after = (await logsView(page))!;
    expect(after).toMatchObject({ filter: before.filter, autoScroll: 'false' });
    const rebuilt = await page.evaluate(() => ({
      discarded: (document as Document & { wasDiscarded?: boolean }).wasDiscarded,
      startedAt: performance.timeOrigin,
    }));
    expect(rebuilt.discarded).toBe(true);
    expect(rebuilt.startedAt).toBeGreaterThan(showRequested);
    // The core kept writing; the restored list goes on from where it was.
    await expect.poll(async () => (await logsView(page))?.count ?? 0).toBeGreaterThan(before.count);
    expect((await logsView(page))!.firstRows).toEqual(before.firstRows);
    await page.screenshot({ path: resolve('../../build/screenshots/qt-window-logs-rebuilt.png') });
    await browser.close();
    expect(await renderers(program.pid!)).toBe(1);
  });
});
