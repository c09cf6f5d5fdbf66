import type { ChildProcess } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium, expect, test, type Browser, type Page } from '@playwright/test';
import { freePort, startLogged, stop, waitUntil } from '../support/processes';
import { binary, environment, exitStatus, mainWindow, windowMapped } from './desktop';

// The web engine of Qt 6.4 is Chromium 102, which lacks Element.checkVisibility.
// Playwright's locator assertions call it as soon as they have to retry, so
// these tests read the DOM through page.evaluate and poll, and click with force.

const APP_URL = 'quorvel://app/';
const STARTUP_MS = 90_000;

interface RunningWindow {
  process: ChildProcess;
  browser: Browser;
  page: Page;
}

/** Starts the program and attaches to the page of its main window once the front end shows. */
async function launch(dataDir: string, logFile: string, args: string[] = []): Promise<RunningWindow> {
  const port = await freePort();
  const child = startLogged(binary, args, { env: environment(dataDir, port), logFile });
  const endpoint = `http://127.0.0.1:${port}`;
  await waitUntil('quorvel', child, async () => (await fetch(`${endpoint}/json/version`)).ok, STARTUP_MS);
  const browser = await chromium.connectOverCDP(endpoint, { noDefaults: true });
  let page: Page | undefined;
  const findPage = () => (page = browser.contexts().flatMap((context) => context.pages()).find(isAppPage));
  await expect.poll(() => findPage() !== undefined, { timeout: STARTUP_MS }).toBe(true);
  await frontEndShown(page!);
  return { process: child, browser, page: page! };
}

function isAppPage(page: Page): boolean {
  return page.url().startsWith(APP_URL);
}

/** Waits for the first settings snapshot, the reply to the front end's get_app_config. */
async function frontEndShown(page: Page): Promise<void> {
  const firstRow = () => textOf(page, 'snapshot-httpPort').catch(() => null);
  await expect.poll(firstRow, { timeout: STARTUP_MS }).not.toBeNull();
}

function textOf(page: Page, testId: string): Promise<string | null> {
  return page.evaluate((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, testId);
}

function attributeOf(page: Page, testId: string, name: string): Promise<string | null> {
  return page.evaluate(
    ([id, attribute]) => document.querySelector(`[data-testid="${id}"]`)?.getAttribute(attribute) ?? null,
    [testId, name],
  );
}

/**
 * Sends one command over the page's web channel from a client of our own.
 * That client takes the page's transport over, so the page is reloaded after
 * the reply to give it back to the front end.
 */
async function invokeOwnClient(page: Page, command: string, args: object): Promise<{ ok: boolean; payload: string }> {
  const reply = await page.evaluate(
    ({ command, argsJson }) =>
      new Promise<{ ok: boolean; payload: string }>((resolve) => {
        type Backend = {
          invoke(id: string, command: string, args: string): void;
          replied: { connect(handler: (id: string, ok: boolean, payload: string) => void): void };
        };
        type ChannelClass = new (transport: unknown, ready: (channel: { objects: { backend: Backend } }) => void) => unknown;
        const page = window as unknown as { qt: { webChannelTransport: unknown }; QWebChannel: ChannelClass };
        new page.QWebChannel(page.qt.webChannelTransport, ({ objects: { backend } }) => {
          backend.replied.connect((id, ok, payload) => {
            if (id === 'smoke') resolve({ ok, payload });
          });
          backend.invoke('smoke', command, argsJson);
        });
      }),
    { command, argsJson: JSON.stringify(args) },
  );
  await page.reload();
  await frontEndShown(page);
  return reply;
}

test.describe('the desktop window', () => {
  test.describe.configure({ mode: 'serial' });

  let dataDir: string;
  let running: RunningWindow;

  test.beforeAll(async ({}, testInfo) => {
    dataDir = await mkdtemp(join(tmpdir(), 'quorvel-smoke-'));
    running = await launch(dataDir, testInfo.outputPath('quorvel.log'));
  });

  test.afterAll(async () => {
    await running?.browser.close().catch(() => undefined);
    if (running) await stop(running.process);
    if (dataDir) await rm(dataDir, { recursive: true, force: true });
  });

  test('shows the front end from the app scheme, filled in through the command bridge', async () => {
    const { page } = running;
    expect(await page.title()).toBe('Quorvel');
    expect(await textOf(page, 'snapshot-httpPort')).toContain('4780');
    expect(await textOf(page, 'snapshot-socksPort')).toContain('4781');
    expect(await page.evaluate(() => navigator.userAgent)).toMatch(/^Quorvel-Desktop\/\d+\.\d+\.\d+$/);
    expect(await mainWindow()).toEqual({ mapped: true, size: '900x640', minimumSize: '720x540' });
  });

  test('delivers back-end events to the page', async () => {
    const { page } = running;
    const autoConnect = page.getByTestId('auto-connect');
    await expect.poll(() => attributeOf(page, 'auto-connect', 'disabled')).toBeNull();
    const before = (await textOf(page, 'snapshot-autoConnect'))?.includes('true') ? 'true' : 'false';
    const after = before === 'true' ? 'false' : 'true';

    await autoConnect.click({ force: true });
    await expect.poll(() => textOf(page, 'last-event')).toContain('connection-changed');
    await expect.poll(() => textOf(page, 'snapshot-autoConnect')).toContain(after);
    expect(await attributeOf(page, 'auto-connect', 'aria-checked')).toBe(after);

    // Later launches in this data directory start as the first one did.
    await autoConnect.click({ force: true });
    await expect.poll(() => textOf(page, 'snapshot-autoConnect')).toContain(before);
  });

  test('a second launch exits at once and brings the hidden window back', async ({}, testInfo) => {
    const { page } = running;
    expect(await invokeOwnClient(page, 'handle_window_event', { event: 'closeWindow' })).toEqual({
      ok: true,
      payload: 'null',
    });
    await expect.poll(windowMapped).toBe(false);

    const second = startLogged(binary, [], { env: environment(dataDir), logFile: testInfo.outputPath('second.log') });
    expect(await exitStatus(second)).toBe(0);

    await expect.poll(windowMapped).toBe(true);
    expect(running.process.exitCode).toBeNull();
  });

  test('launched at login after a crash, it takes the instance over and stays in the tray', async ({}, testInfo) => {
    await running.browser.close().catch(() => undefined);
    running.process.kill('SIGKILL');
    await exitStatus(running.process);

    running = await launch(dataDir, testInfo.outputPath('autostart.log'), ['--autostart']);
    expect(await windowMapped()).toBe(false);

    const second = startLogged(binary, [], { env: environment(dataDir), logFile: testInfo.outputPath('second.log') });
    expect(await exitStatus(second)).toBe(0);
    await expect.poll(windowMapped).toBe(true);
  });

  test('a termination request ends the program through its exit path', async () => {
    await running.browser.close().catch(() => undefined);
    running.process.kill('SIGTERM');
    expect(await exitStatus(running.process)).toBe(0);
  });
});
