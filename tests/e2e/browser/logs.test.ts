import { rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { expect, test, type App, type Bridge } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';

// The stand-in core reads its fault switches from this file in its home directory at each start.
const SWITCH_FILE = 'standin-switches';
const CAP = 1000;

function logsScreen(page: Page) {
  const list = page.getByRole('region', { name: /^(Proxy core output|代理程序输出)$/ });
  return {
    list,
    rows: list.getByRole('listitem'),
    empty: list.getByText(/^(No log output\. Start the proxy to begin streaming\.|暂无日志输出。启动代理程序后开始接收。)$/),
    level: (name: string) => page.getByRole('group', { name: 'Level' }).getByRole('button', { name }),
    clear: page.getByRole('button', { name: /^(Clear|清空)$/ }),
    autoScroll: page.getByRole('checkbox', { name: /^(Auto-scroll|自动滚动)$/ }),
  };
}

type Screen = ReturnType<typeof logsScreen>;

/** Signs in and opens the logs screen once the core runs, or once it is stopped again. */
async function openLogs(app: App, page: Page, bridge: Bridge, { stopped = false } = {}): Promise<Screen> {
  await app.signInAs('active');
  await expect.poll(() => bridge.invoke('is_running'), { timeout: 30_000 }).toBe(true);
  if (stopped) await bridge.invoke('stop_clash');
  await page.getByTestId('nav-logs').click();
  const screen = logsScreen(page);
  await expect(screen.list).toBeVisible();
  return screen;
}

/** Restarts the core with these switches, which makes it log its start and then what they ask for. */
async function restartCoreWith(bridge: Bridge, dataDir: string, switches: Record<string, string>): Promise<void> {
  const lines = Object.entries(switches).map(([name, value]) => `${name}=${value}\n`);
  await writeFile(join(dataDir, SWITCH_FILE), lines.join(''));
  await bridge.invoke('restart_clash');
}

/** How many entries the list holds: every drawn row tells the size of the whole list. */
async function entryCount(screen: Screen): Promise<number> {
  if ((await screen.rows.count()) === 0) return 0;
  return Number(await screen.rows.first().getAttribute('aria-setsize'));
}

function rowTexts(screen: Screen): Promise<string[]> {
  return screen.rows.evaluateAll((rows) => rows.map((row) => row.textContent ?? ''));
}

test.describe('the logs screen', () => {
  test.afterEach(async ({ stack, bridge }) => {
    await rm(join(stack.dataDir, SWITCH_FILE), { force: true });
    await bridge.invoke('stop_clash').catch(() => undefined);
  });

  test('fills from the core, keeps the newest 1000, filters by level, follows the end and clears', async ({ page, app, bridge, stack }) => {
    test.setTimeout(90_000);
    const screen = await openLogs(app, page, bridge);
    await restartCoreWith(bridge, stack.dataDir, { STANDIN_LOG_LINES_PER_SECOND: '200' });
    await expect(screen.rows.filter({ hasText: 'chatter line' }).first()).toBeVisible({ timeout: 15_000 });
    await expect.poll(() => entryCount(screen), { timeout: 20_000 }).toBe(CAP);
    // Well past the cap, the core's own start lines have been dropped and the list is still 1000 long.
    await page.waitForTimeout(2000);
    expect(await entryCount(screen)).toBe(CAP);

    // Auto-scroll keeps the end in view while lines arrive.
    await expect
      .poll(() => screen.list.evaluate((box) => box.scrollHeight - box.scrollTop - box.clientHeight), { timeout: 5000 })
      .toBeLessThan(40);
    const shownTexts = await rowTexts(screen);
    expect(shownTexts.every((text) => /^\S.*\[(INFO|WARNING|ERROR)\]/.test(text)), shownTexts.join('\n')).toBe(true);
    expect(shownTexts.some((text) => text.includes('[WARNING]'))).toBe(true);

    for (const [name, level] of [
      ['Warning', 'WARNING'],
      ['Error', 'ERROR'],
      ['Info', 'INFO'],
    ] as const) {
      await screen.level(name).click();
      await expect(screen.level(name)).toHaveAttribute('aria-pressed', 'true');
      await expect(screen.level('All')).toHaveAttribute('aria-pressed', 'false');
      const filtered = await rowTexts(screen);
      expect(filtered.length).toBeGreaterThan(0);
      expect(filtered.every((text) => text.includes(`[${level}]`)), `${name}: ${filtered.join('\n')}`).toBe(true);
    }
    await screen.level('All').click();

    // Unticked, the list stays where the user put it, and so do the rows in view while older ones go.
    await screen.autoScroll.click();
    await expect(screen.autoScroll).toHaveAttribute('aria-checked', 'false');
    await screen.list.evaluate((box) => box.scrollTo({ top: box.scrollHeight / 2 }));
    const rowAt = () =>
      screen.list.evaluate((box) => {
        const { top } = box.getBoundingClientRect();
        const row = document.elementFromPoint(box.getBoundingClientRect().left + 40, top + 100)?.closest('[role="listitem"]');
        return row?.textContent ?? '';
      });
    await expect.poll(rowAt).toContain('chatter line');
    const watched = await rowAt();
    await page.waitForTimeout(1000);
    expect(await rowAt(), 'the row in view a second later').toBe(watched);
    await screen.autoScroll.click();
    await expect
      .poll(() => screen.list.evaluate((box) => box.scrollHeight - box.scrollTop - box.clientHeight), { timeout: 5000 })
      .toBeLessThan(40);

    // Quiet the core, then clear: the list is empty until the next line comes, which it then shows alone.
    await rm(join(stack.dataDir, SWITCH_FILE));
    await bridge.invoke('stop_clash');
    await screen.clear.click();
    await expect(screen.empty).toBeVisible();
    await expect(screen.clear).toBeDisabled();
    await bridge.invoke('start_clash');
    await expect(screen.rows.first()).toContainText('stand-in core starting', { timeout: 15_000 });
    expect((await rowTexts(screen)).some((text) => text.includes('chatter line'))).toBe(false);
  });

  test('shows hostile lines as plain, cut text without breaking the page', async ({ page, app, bridge, stack }) => {
    const screen = await openLogs(app, page, bridge);
    await restartCoreWith(bridge, stack.dataDir, { STANDIN_LOG_HOSTILE: '1' });
    const row = (text: string) => screen.rows.filter({ hasText: text });
    await expect(row('red alert')).toHaveCount(1, { timeout: 15_000 });

    await expect(row('red alert')).toContainText('red alert and bold underline');
    await expect(row('red alert')).toContainText('[WARNING]');
    await expect(row('screen cleared')).toContainText(/screen cleared .*done/);
    await expect(row('cut sequence')).toContainText('[ERROR]');
    await expect(row('cut sequence')).toContainText('bytes \ufffd\ufffd and a cut sequence \ufffd end');
    await expect(row('onerror')).toContainText('<img src=x onerror="alert(1)"> <b>not bold</b>');
    await expect(screen.list.locator('img, b')).toHaveCount(0);

    const texts = await rowTexts(screen);
    expect(texts.join(''), 'no escape or control character reaches the page').not.toMatch(/[\x00-\x08\x0b-\x1f\x7f]/);
    const long = texts.find((text) => text.includes('long line'));
    expect(long, 'the 100 KB line is there, cut').toBeDefined();
    expect(long!.length).toBeLessThan(12_000);
    expect(long!.endsWith('…')).toBe(true);
    // Long lines wrap inside the box instead of widening it.
    expect(await screen.list.evaluate((box) => box.scrollWidth <= box.clientWidth)).toBe(true);
    await expect(screen.level('Error')).toBeEnabled();
  });

  test('a page frozen, woken and reloaded starts afresh: only a page rebuilt after its release restores the logs', async ({ page, app, bridge, stack }) => {
    const screen = await openLogs(app, page, bridge);
    await restartCoreWith(bridge, stack.dataDir, { STANDIN_LOG_LINES_PER_SECOND: '20' });
    await expect.poll(() => entryCount(screen), { timeout: 15_000 }).toBeGreaterThan(5);

    // The page hears what the shell's freeze tells it on hiding the window; Chromium refuses to
    // freeze a page with a debugger attached, and the real freeze is the smoke test's.
    await page.evaluate(() => document.dispatchEvent(new Event('freeze')));
    const stash = () => page.evaluate(() => sessionStorage.getItem('quorvel:page-stash'));
    const stashed = JSON.parse((await stash()) ?? 'null') as { screen: string; logs: { entries: unknown[] } } | null;
    expect(stashed?.screen).toBe('logs');
    expect(stashed?.logs.entries.length).toBeGreaterThan(5);

    await page.reload();
    await expect(page.getByTestId('nav-connect')).toHaveAttribute('aria-current', 'page', { timeout: 15_000 });
    expect(await stash()).toBeNull();
  });

  for (const look of LOOKS) {
    test(`looks right in the ${look.theme} theme in ${look.language}, empty and with entries`, async ({ page, app, bridge, stack }) => {
      await page.setViewportSize({ width: 1280, height: 800 });
      await startIn(page, look);
      const screen = await openLogs(app, page, bridge, { stopped: true });
      await expect(screen.empty).toBeVisible();
      await expect(screen.clear).toBeDisabled();
      await inspect(page, 'logs-empty', look);

      await restartCoreWith(bridge, stack.dataDir, { STANDIN_LOG_HOSTILE: '1', STANDIN_LOG_LINES_PER_SECOND: '20' });
      await expect.poll(() => entryCount(screen), { timeout: 15_000 }).toBeGreaterThan(40);
      await rm(join(stack.dataDir, SWITCH_FILE));
      await bridge.invoke('stop_clash');
      await page.waitForTimeout(500);
      await inspect(page, 'logs-entries', look);
    });
  }
});
