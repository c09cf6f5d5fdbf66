import type { ChildProcess } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium, expect, test, type Browser, type Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, startDemoService } from '../support/demoService';
import { freePort, startLogged, stop, waitUntil } from '../support/processes';
import { binary, clipboardText, environment, exitStatus, mainWindow, windowMapped } from './desktop';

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
async function launch(
  dataDir: string,
  serviceConfig: string,
  logFile: string,
  args: string[] = [],
): Promise<RunningWindow> {
  const port = await freePort();
  const env = { ...environment(dataDir, port), QUORVEL_SERVICE_CONFIG: serviceConfig };
  const child = startLogged(binary, args, { env, logFile });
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

/** The view the window shows once booted: the first heading's text, or null while booting. */
function shownHeading(page: Page): Promise<string | null> {
  return page
    .evaluate(() => (document.querySelector('[aria-busy="true"]') ? null : (document.querySelector('h1')?.textContent ?? null)))
    .catch(() => null);
}

/**
 * Waits for the boot sequence, the front end's first calls through the command bridge, to end: a
 * page with a heading shows, or the main view with its navigation, whose screens need no heading.
 */
async function frontEndShown(page: Page): Promise<void> {
  const booted = () =>
    page
      .evaluate(() => !document.querySelector('[aria-busy="true"]') && document.querySelector('h1, nav') !== null)
      .catch(() => false);
  await expect.poll(booted, { timeout: STARTUP_MS }).toBe(true);
}

function textOf(page: Page, testId: string): Promise<string | null> {
  return page.evaluate((id) => document.querySelector(`[data-testid="${id}"]`)?.textContent ?? null, testId);
}

/** Types into an input the way a user does; locator actions need APIs Chromium 102 lacks. */
async function typeInto(page: Page, selector: string, text: string): Promise<void> {
  await page.focus(selector);
  await page.keyboard.type(text);
}

/** Clicks, through the DOM, the first enabled button whose whole text matches. */
async function clickButton(page: Page, text: RegExp): Promise<void> {
  await expect
    .poll(() =>
      page.evaluate((source) => {
        const matches = new RegExp(`^(?:${source})$`);
        const button = Array.from(document.querySelectorAll('button')).find(
          (each) => !each.disabled && matches.test(each.textContent?.trim() ?? ''),
        );
        button?.click();
        return button !== undefined;
      }, text.source),
    )
    .toBe(true);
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

  let workDir: string;
  let dataDir: string;
  let serviceConfig: string;
  let service: ChildProcess | undefined;
  let running: RunningWindow;

  test.beforeAll(async ({}, testInfo) => {
    workDir = await mkdtemp(join(tmpdir(), 'quorvel-smoke-'));
    dataDir = join(workDir, 'data');
    serviceConfig = join(workDir, 'service.json');
    service = (await startDemoService(serviceConfig, testInfo.outputPath('demo-service.log'))).process;
    running = await launch(dataDir, serviceConfig, testInfo.outputPath('quorvel.log'));
  });

  test.afterAll(async () => {
    await running?.browser.close().catch(() => undefined);
    if (running) await stop(running.process);
    if (service) await stop(service);
    if (workDir) await rm(workDir, { recursive: true, force: true });
  });

  test('shows the front end from the app scheme, booted through the command bridge to the sign-in page', async () => {
    const { page } = running;
    expect(await page.title()).toBe('Quorvel');
    expect(await shownHeading(page)).toMatch(/^(Sign in|登录)$/);
    expect(await page.evaluate(() => navigator.userAgent)).toMatch(/^Quorvel-Desktop\/\d+\.\d+\.\d+$/);
    expect(await mainWindow()).toEqual({ mapped: true, size: '900x640', minimumSize: '720x540' });
  });

  test('draws in software without loading a GL driver into the program', async () => {
    const maps = await readFile(`/proc/${running.process.pid}/maps`, 'utf8');
    expect(maps).not.toMatch(/\/dri\/|libLLVM|libGLX_mesa/);
  });

  test('signs in with the demo account, walks through the onboarding and opens the main view', async () => {
    const { page } = running;
    // The window is narrower than the wide layout: the form stands alone.
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="sign-in-brand"]')!).display)).toBe('none');
    await typeInto(page, 'input[type="email"]', DEMO_ACCOUNTS.active);
    await typeInto(page, 'input[type="password"]', DEMO_PASSWORD);
    await page.keyboard.press('Enter');

    await expect.poll(() => textOf(page, 'onboarding-welcome'), { timeout: STARTUP_MS }).not.toBeNull();
    for (const [step, button] of [
      ['welcome', /Get Started|开始使用/],
      ['login', /Continue|继续/],
      ['subscription', /Continue|继续/],
      ['proxy', /Start using Quorvel|开始使用 Quorvel/],
    ] as const) {
      await expect.poll(() => textOf(page, `onboarding-${step}`)).not.toBeNull();
      await clickButton(page, button);
    }
    await expect.poll(() => textOf(page, 'account-traffic')).toMatch(/37\.5 \/ 200\.0 GB/);
    // The screen itself loads on first use.
    await expect.poll(() => page.evaluate(() => document.querySelector('main .animate-spin') === null)).toBe(true);
    await page.screenshot({ path: resolve('../../build/screenshots/qt-window-main.png') });
  });

  test('connects and picks a node by keyboard on the connect screen in the real window', async () => {
    const { page } = running;
    const connectLabel = () =>
      page.evaluate(() => document.querySelector('[aria-describedby="connect-state"]')?.getAttribute('aria-label') ?? null);
    const pickerLabel = () =>
      page.evaluate(() => document.querySelector('button[aria-haspopup="dialog"]')?.getAttribute('aria-label') ?? null);
    await expect.poll(pickerLabel, { timeout: STARTUP_MS }).toMatch(/^(Select Node|选择节点): 🇭🇰 香港 01$/);
    await expect.poll(connectLabel).toMatch(/^(Connect proxy|连接代理)$/);

    await page.click('[aria-describedby="connect-state"]', { force: true });
    await expect.poll(connectLabel, { timeout: STARTUP_MS }).toMatch(/^(Disconnect proxy|断开代理)$/);
    await expect.poll(() => page.evaluate(() => document.getElementById('connect-state')?.textContent)).toMatch(/^(Connected|已连接)$/);

    await page.click('button[aria-haspopup="dialog"]', { force: true });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('type'))).toBe('search');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(pickerLabel).toMatch(/^(Select Node|选择节点): 🇯🇵 日本 01$/);
    await page.screenshot({ path: resolve('../../build/screenshots/qt-window-connected.png') });

    await page.click('[aria-describedby="connect-state"]', { force: true });
    await expect.poll(connectLabel, { timeout: STARTUP_MS }).toMatch(/^(Connect proxy|连接代理)$/);
  });

  test('copies the core error details to the desktop clipboard', async () => {
    const { page } = running;
    // With the core stopped, a listener of our own on its SOCKS port keeps it from starting again.
    await invokeOwnClient(page, 'stop_clash', {});
    const holder = createServer();
    await new Promise<void>((listening) => holder.listen(4781, '127.0.0.1', listening));
    try {
      await invokeOwnClient(page, 'start_clash', {});
      await expect.poll(() => textOf(page, 'core-error-details'), { timeout: STARTUP_MS }).toMatch(/4781/);
      await clickButton(page, /Copy details|复制详情/);
      await expect.poll(() => page.evaluate(() => document.querySelector('[data-sonner-toast]')?.textContent ?? '')).toMatch(
        /Error details copied|错误详情已复制/,
      );
      expect(await clipboardText()).toBe(await textOf(page, 'core-error-details'));
    } finally {
      await new Promise((closed) => holder.close(closed));
    }
    await clickButton(page, /Retry startup|重试启动/);
    await expect.poll(() => textOf(page, 'core-error-dialog'), { timeout: STARTUP_MS }).toBeNull();
  });

  test('opens every screen of the window', async () => {
    const { page } = running;
    const mainHeading = () => page.evaluate(() => document.querySelector('main h1')?.textContent ?? null);
    // Advanced routing opens only in advanced mode.
    await invokeOwnClient(page, 'set_proxy_mode', { mode: 'advanced' });
    for (const [item, title] of [
      [/Announcements|公告/, /^(Announcements|公告)$/],
      [/Advanced Routing|高级分流设置/, /^(Advanced Routing|高级分流设置)$/],
      [/Settings|设置/, /^(Settings|设置)$/],
      [/Logs|日志/, /^(Logs|日志)$/],
      [/Advanced|高级/, /^(Dashboard|仪表盘)$/],
    ] as const) {
      await clickButton(page, item);
      await expect.poll(mainHeading, { timeout: STARTUP_MS }).toMatch(title);
    }
    await expect.poll(() => page.evaluate(() => document.body.innerText)).toMatch(/127\.0\.0\.1:4780/);
    await page.screenshot({ path: resolve('../../build/screenshots/qt-window-dashboard.png') });
    await invokeOwnClient(page, 'set_proxy_mode', { mode: 'smart' });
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

    running = await launch(dataDir, serviceConfig, testInfo.outputPath('autostart.log'), ['--autostart']);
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
