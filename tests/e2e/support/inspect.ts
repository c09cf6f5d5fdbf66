import AxeBuilder from '@axe-core/playwright';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, type Page } from '@playwright/test';
import type { Bridge } from './fixtures';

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

const TEXT_KEY = /\b(app|sidebar|nav|common|coreError|login|onboarding|dashboard|settings|connect|proxies|announcements|updates|about|logs)\.[a-z][A-Za-z]+\b/;

export interface Look {
  theme: 'light' | 'dark';
  language: 'en-US' | 'zh-CN';
}

export const LOOKS: Look[] = [
  { theme: 'light', language: 'en-US' },
  { theme: 'light', language: 'zh-CN' },
  { theme: 'dark', language: 'en-US' },
  { theme: 'dark', language: 'zh-CN' },
];

/** Makes the page start in a look; call before the page loads. */
export async function startIn(page: Page, look: Look): Promise<void> {
  await page.addInitScript(({ theme, language }) => {
    window.localStorage.setItem('quorvel:theme', theme);
    window.localStorage.setItem('quorvel:language', language);
  }, look);
}

function fixedPair(data: unknown, foreignColours: readonly string[]): boolean {
  const { fgColor, bgColor } = (data ?? {}) as { fgColor?: string; bgColor?: string };
  if (foreignColours.includes(fgColor ?? '')) return true;
  return FIXED_COLOUR_PAIRS.some(({ colours }) => colours.includes(fgColor ?? '') && colours.includes(bgColor ?? '') && fgColor !== bgColor);
}

/**
 * Saves a screenshot of the view and checks it for accessibility findings and untranslated keys.
 * `foreignColours` are text colours the page shows as the service sent them (as #rrggbb), whose
 * contrast the window cannot choose.
 */
export async function inspect(
  page: Page,
  view: string,
  { theme, language }: Look,
  foreignColours: readonly string[] = [],
): Promise<void> {
  // A pointer left over the last button clicked would scan and show its hover colour.
  await page.mouse.move(0, 0);
  await mkdir(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, `${view}-${theme}-${language}.png`) });
  const results = await new AxeBuilder({ page }).withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']).analyze();
  const findings = results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .flatMap((violation) =>
      violation.nodes
        .filter(
          (node) => violation.id !== 'color-contrast' || !node.any.some((check) => fixedPair(check.data, foreignColours)),
        )
        .map((node) => `${violation.id} at ${node.target.join(' ')}: ${node.failureSummary}`),
    );
  expect(findings, `${view}: accessibility findings`).toEqual([]);
  expect(await page.locator('body').innerText(), `${view}: untranslated key`).not.toMatch(TEXT_KEY);
}

/** The congestion colours as the service sent them, as #rrggbb: their contrast is the service's choice. */
export async function serviceColours(page: Page, bridge: Bridge): Promise<string[]> {
  const online = await bridge.invoke<Record<string, { color: string }>>('fetch_online');
  const colours = [...new Set(Object.values(online).map((entry) => entry.color))];
  return page.evaluate(
    (list) =>
      list.map((colour) => {
        const context = document.createElement('canvas').getContext('2d')!;
        context.fillStyle = colour;
        return String(context.fillStyle);
      }),
    colours,
  );
}
