import AxeBuilder from '@axe-core/playwright';
import { mkdir } from 'node:fs/promises';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, expect, test } from '../support/fixtures';

const SCREENSHOTS = fileURLToPath(new URL('../../../build/screenshots/', import.meta.url));

/**
 * Colour pairs the design fixes although they fall short of 4.5:1, either way round (coloured text
 * on white, white text on the colour); every other contrast finding fails the scan.
 */
const FIXED_COLOUR_PAIRS = [
  { colours: ['#ffffff', '#6993ff'], ratio: 2.91, what: 'white and the primary blue' },
  { colours: ['#ffffff', '#46c24f'], ratio: 2.31, what: 'white and the green' },
  { colours: ['#ffffff', '#f5a420'], ratio: 2.06, what: 'white and the amber' },
];

const TEXT_KEY = /\b(app|sidebar|nav|common|coreError|login|onboarding|dashboard|settings|connect|proxies)\.[a-z][A-Za-z]+\b/;

interface Look {
  theme: 'light' | 'dark';
  language: 'en-US' | 'zh-CN';
}

function fixedPair(data: unknown): boolean {
  const { fgColor, bgColor } = (data ?? {}) as { fgColor?: string; bgColor?: string };
  return FIXED_COLOUR_PAIRS.some(({ colours }) => colours.includes(fgColor ?? '') && colours.includes(bgColor ?? '') && fgColor !== bgColor);
}

/** Saves a screenshot of the view and checks it for accessibility findings and untranslated keys. */
async function inspect(page: Page, view: string, { theme, language }: Look): Promise<void> {
  // A pointer left over the last button clicked would scan and show its hover colour.
  await page.mouse.move(0, 0);
  await page.screenshot({ path: join(SCREENSHOTS, `${view}-${theme}-${language}.png`) });
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
  const findings = results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .flatMap((violation) =>
      violation.nodes
        .filter((node) => violation.id !== 'color-contrast' || !node.any.some((check) => fixedPair(check.data)))
        .map((node) => `${violation.id} at ${node.target.join(' ')}: ${node.failureSummary}`),
    );
  expect(findings, `${view}: accessibility findings`).toEqual([]);
  expect(await page.locator('body').innerText(), `${view}: untranslated key`).not.toMatch(TEXT_KEY);
}

async function holdPort(port: number): Promise<Server> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve));
  return server;
}

const LOOKS: Look[] = [
  { theme: 'light', language: 'en-US' },
  { theme: 'light', language: 'zh-CN' },
  { theme: 'dark', language: 'en-US' },
  { theme: 'dark', language: 'zh-CN' },
];

test.beforeAll(() => mkdir(SCREENSHOTS, { recursive: true }));

for (const look of LOOKS) {
  test(`every view in the ${look.theme} theme in ${look.language}`, async ({ page, app, bridge }) => {
    test.setTimeout(120_000);
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript(({ theme, language }) => {
      window.localStorage.setItem('quorvel:theme', theme);
      window.localStorage.setItem('quorvel:language', language);
    }, look);

    let finishBoot = () => {};
    const booting = new Promise<void>((resolve) => (finishBoot = resolve));
    await page.route('**/bridge/invoke/discover_and_bootstrap', async (route) => {
      await booting;
      await route.continue();
    });
    await page.goto('/');
    await expect(page.getByRole('status')).toBeVisible();
    await inspect(page, 'booting', look);
    finishBoot();

    await expect(app.signInPage()).toBeVisible();
    await expect(page.getByTestId('sign-in-brand').locator('img')).toHaveJSProperty('complete', true);
    await inspect(page, 'sign-in', look);
    await app.submitSignIn(DEMO_ACCOUNTS.active, 'wrong-password');
    await expect(page.getByTestId('sign-in-error')).toBeVisible();
    await inspect(page, 'sign-in-refused', look);
    await page.setViewportSize({ width: 800, height: 640 });
    await inspect(page, 'sign-in-narrow', look);
    await page.setViewportSize({ width: 1280, height: 800 });

    await app.submitSignIn(DEMO_ACCOUNTS.active, DEMO_PASSWORD);
    for (const step of ['welcome', 'login', 'subscription', 'proxy']) {
      const card = page.getByTestId(`onboarding-${step}`);
      await expect(card).toBeVisible();
      await inspect(page, `onboarding-${step}`, look);
      await card.getByRole('button').last().click();
    }
    await expect(page.getByTestId('account-card')).toBeVisible();
    await inspect(page, 'main', look);

    await bridge.invoke('logout');
    await bridge.invoke('login', { username: DEMO_ACCOUNTS.disabled, password: DEMO_PASSWORD });
    await page.reload();
    await expect(page.getByRole('alertdialog')).toBeVisible();
    await inspect(page, 'account-disabled', look);

    await bridge.invoke('logout');
    const holder = await holdPort(4780);
    try {
      await bridge.invoke('login', { username: DEMO_ACCOUNTS.active, password: DEMO_PASSWORD });
      await page.reload();
      await expect(page.getByTestId('core-error-dialog')).toBeVisible();
      await inspect(page, 'core-error', look);
    } finally {
      holder.close();
    }
  });
}
