import type { Page } from '@playwright/test';
import { expect, test } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';
import { expectOpenedInBrowser, linksOpened, PAYLOAD_FLAG, watchForPayloads } from '../support/serviceContent';

// The demo service's alert (tools/demo-service/lib/content.mjs).
const ALERT_TITLE = '服务公告：本周末线路升级';
const SEEN_KEY = 'quorvel:seen-alert-title';

function alertDialog(page: Page) {
  return page.getByTestId('service-alert-dialog');
}

/** Reloads and waits until the page has rendered the service's answer, so a dialog would be up by now. */
async function reloadAndReadAlert(page: Page): Promise<void> {
  const answered = page.waitForResponse((response) => response.url().endsWith('/invoke/fetch_pc_alert'));
  await page.reload();
  await answered;
  await expect(page.locator('nav')).toBeAttached();
  // The answer is rendered within the next frames.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test.describe('the service alert', () => {
  test('is shown once per title, also across reloads, and again for a new title', async ({ page, app, demo }) => {
    await demo.content({ alert: 'shown' });
    await app.signInAs('active');
    const dialog = alertDialog(page);
    await expect(dialog).toBeVisible();
    await expect(page.getByRole('dialog', { name: ALERT_TITLE })).toBeVisible();
    await expect(dialog.locator('b')).toHaveText('01:00–03:00');
    await dialog.getByRole('button', { name: 'OK' }).click();
    await expect(dialog).toBeHidden();
    expect(await page.evaluate((key) => localStorage.getItem(key), SEEN_KEY)).toBe(ALERT_TITLE);

    await reloadAndReadAlert(page);
    await expect(dialog).toBeHidden();

    await demo.serve('pc-alert', { show: true, title: '新的通知', content: '<p>第二条</p>' });
    await reloadAndReadAlert(page);
    await expect(page.getByRole('dialog', { name: '新的通知' })).toBeVisible();
    // Closing it any other way remembers it just the same.
    await page.keyboard.press('Escape');
    await expect(dialog).toBeHidden();
    await reloadAndReadAlert(page);
    await expect(dialog).toBeHidden();
  });

  test('is not shown when the service does not ask for it', async ({ page, app }) => {
    const answered = page.waitForResponse((response) => response.url().endsWith('/invoke/fetch_pc_alert'));
    await app.signInAs('active');
    await answered;
    await expect(page.getByTestId('nav-connect')).toBeVisible();
    await expect(alertDialog(page)).toHaveCount(0);
  });

  test('opens its link in the system browser', async ({ page, app, demo }) => {
    await demo.content({ alert: 'shown' });
    await app.signInAs('active');
    const link = alertDialog(page).getByRole('link', { name: '公告页' });
    await expectOpenedInBrowser(page, () => link.click(), 'https://quorvel.test/anno');
    await expect(alertDialog(page)).toBeVisible();
  });

  const hostile: Array<[kind: string, html: string]> = [
    ['a script', `<p>before</p><script>window.${PAYLOAD_FLAG} = 'script'</script><p>after</p>`],
    ['an onerror handler', `<p>before</p><img src="x" onerror="window.${PAYLOAD_FLAG} = 'onerror'"><p onmouseover="window.${PAYLOAD_FLAG} = 'hover'">after</p>`],
    ['an iframe', `<p>before</p><iframe srcdoc="<script>parent.${PAYLOAD_FLAG} = 'frame'</script>"></iframe><p>after</p>`],
    ['a javascript: link', `<p>before</p><p><a href="javascript:window.${PAYLOAD_FLAG} = 'link'">after</a></p>`],
  ];
  for (const [kind, html] of hostile) {
    test(`with ${kind} shows its text inertly`, async ({ page, app, demo }) => {
      const watch = watchForPayloads(page);
      const opened = linksOpened(page);
      await demo.serve('pc-alert', { show: true, title: `Alert with ${kind}`, content: html });
      await app.signInAs('active');
      const dialog = alertDialog(page);
      await expect(dialog).toContainText('before');
      await dialog.getByText('after').hover();
      await dialog.getByText('after').click();
      await expect(dialog.locator('script, img, iframe, [onerror], [onmouseover], a[href]')).toHaveCount(0);
      expect(page.frames()).toHaveLength(1);
      expect(opened).toEqual([]);
      await watch.nothingRan();
    });
  }
});

for (const look of LOOKS) {
  test(`the service alert in the ${look.theme} theme in ${look.language}`, async ({ page, app, demo }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);
    await demo.content({ alert: 'shown' });
    await app.signInAs('active');
    await expect(alertDialog(page)).toBeVisible();
    await inspect(page, 'service-alert', look);
  });
}
