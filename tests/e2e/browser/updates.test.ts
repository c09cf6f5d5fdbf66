import type { Page, Route } from '@playwright/test';
import { CLIENT_VERSION_CODE } from '../support/demoService';
import { expect, test } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';
import { expectOpenedInBrowser, linksOpened, openScreen, PAYLOAD_FLAG, watchForPayloads } from '../support/serviceContent';

// What the demo service offers for 3.0.11 (tools/demo-service/lib/content.mjs).
const DOWNLOADS = 'https://downloads.quorvel.test/desktop/3.0.11';
const NEWER = CLIENT_VERSION_CODE + 1;

function updateDialog(page: Page) {
  return page.getByTestId('update-dialog');
}

/**
 * Answers `get_update_platform` for another platform: this machine's back end always says
 * "unsupported", and the platforms with downloads cannot be had otherwise.
 */
async function pretendPlatform(page: Page, platform: string): Promise<void> {
  await page.route('**/bridge/invoke/get_update_platform', (route: Route) =>
    route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value: platform }) }),
  );
}

function waitForCheck(page: Page) {
  return page.waitForResponse((response) => response.url().endsWith('/invoke/fetch_pc_update'));
}

test.describe('the update check', () => {
  test('offers a newer version in a dialog, and says nothing for the current one', async ({ page, app, demo }) => {
    await demo.content({ latestVersion: NEWER });
    const checked = waitForCheck(page);
    await app.signInAs('active');
    expect((await checked).request().postDataJSON()).toEqual({ curVersion: CLIENT_VERSION_CODE });

    const dialog = updateDialog(page);
    await expect(page.getByRole('dialog', { name: 'New version available' })).toBeVisible();
    await expect(dialog.getByRole('heading', { name: 'Quorvel 3.0.11' })).toBeVisible();
    await expect(dialog.getByRole('listitem')).toHaveCount(2);
    // This machine's platform has no download of its own.
    await expect(dialog).toContainText('Downloads are not available for this platform yet.');
    await expect(dialog.getByRole('button', { name: 'Update now' })).toBeDisabled();
    await dialog.getByRole('button', { name: 'Later' }).click();
    await expect(dialog).toBeHidden();
    // The dashboard keeps the offer in view after the dialog is put off.
    await openScreen(page, 'dashboard');
    const card = page.getByTestId('update-card');
    await expect(card.getByRole('heading', { name: 'Update available new' })).toBeVisible();
    await expect(card).toContainText('A newer version is available');
    await expect(card.getByRole('heading', { name: 'Quorvel 3.0.11' })).toBeVisible();
    await expect(card.getByRole('button', { name: 'Check for Updates' })).toHaveCount(0);

    await demo.content({ latestVersion: CLIENT_VERSION_CODE });
    const checkedAgain = waitForCheck(page);
    await page.reload();
    await checkedAgain;
    await expect(page.getByRole('navigation')).toBeVisible();
    await expect(dialog).toHaveCount(0);
    await openScreen(page, 'dashboard');
    await expect(page.getByRole('heading', { name: 'Dashboard' })).toBeVisible();
    await expect(page.getByTestId('update-card')).toHaveCount(0);
  });

  for (const [platform, label, address] of [
    ['windows-amd64', 'Download for Windows', `${DOWNLOADS}/Quorvel-3.0.11-windows-amd64.exe`],
    ['macos-arm64', 'Download for macOS (Apple Silicon)', `${DOWNLOADS}/Quorvel-3.0.11-macos-arm64.dmg`],
    ['macos-amd64', 'Download for macOS (Intel)', `${DOWNLOADS}/Quorvel-3.0.11-macos-amd64.dmg`],
  ]) {
    test(`on ${platform} opens that platform's download in the browser and closes`, async ({ page, app, demo }) => {
      await pretendPlatform(page, platform);
      await demo.content({ latestVersion: NEWER });
      await app.signInAs('active');
      const download = updateDialog(page).getByRole('button', { name: label });
      await expectOpenedInBrowser(page, () => download.click(), address);
      await expect(updateDialog(page)).toBeHidden();
    });
  }

  const unusable: Array<[kind: string, address: unknown]> = [
    ['plain http', 'http://downloads.quorvel.test/Quorvel.dmg'],
    ['credentials', 'https://user:secret@downloads.quorvel.test/Quorvel.dmg'],
    ['an empty host', 'https:///Quorvel.dmg'],
    ['an unparsable host', 'https://exa mple.test/Quorvel.dmg'],
    ['a backslash', 'https:\\\\downloads.quorvel.test\\Quorvel.dmg'],
    ['a javascript: address', `javascript:window.${PAYLOAD_FLAG}=1`],
  ];
  for (const [kind, address] of unusable) {
    test(`refuses a download address with ${kind}`, async ({ page, app, demo }) => {
      const watch = watchForPayloads(page);
      const opened = linksOpened(page);
      await pretendPlatform(page, 'macos-amd64');
      await demo.serve('pc-update', {
        update: true,
        desc: `<p>desc</p><script>window.${PAYLOAD_FLAG} = 'desc'</script>`,
        pc: null,
        mac: null,
        'mac-intel': address,
        download: null,
      });
      await app.signInAs('active');
      const dialog = updateDialog(page);
      await expect(dialog).toContainText('The update URL for this platform is unavailable. Please check again later.');
      const download = dialog.getByRole('button', { name: 'Download for macOS (Intel)' });
      await expect(download).toBeDisabled();
      await download.click({ force: true });
      await expect(dialog.getByRole('button', { name: 'Check for Updates' })).toBeEnabled();
      await expect(dialog.locator('script')).toHaveCount(0);
      expect(opened).toEqual([]);
      await watch.nothingRan();
    });
  }

  test('stays closed after Later while a check runs, and opens again for a check started after', async ({ page, app, demo }) => {
    await pretendPlatform(page, 'macos-amd64');
    const offer = { update: true, desc: null, pc: null, mac: null, 'mac-intel': 'http://downloads.quorvel.test/x.dmg', download: null };
    await demo.serve('pc-update', offer);
    await app.signInAs('active');
    const dialog = updateDialog(page);
    await expect(dialog).toContainText('Download the installer in your browser, then quit the app before installing.');

    await demo.fault('pc-update', { answer: 'envelope', body: { code: 200, info: 'ok', data: offer }, delayMs: 1500 });
    await dialog.getByRole('button', { name: 'Check for Updates' }).click();
    await expect(dialog.getByRole('button', { name: 'Checking for updates…' })).toBeDisabled();
    await dialog.getByRole('button', { name: 'Later' }).click();
    await expect(dialog).toBeHidden();

    await openScreen(page, 'settings');
    const panel = page.getByTestId('settings-updates');
    await expect(panel.getByRole('button', { name: 'Checking for updates…' })).toBeVisible();
    // The settings panel shows that check's answer; the dialog stayed closed for it.
    await expect(panel).toContainText('The update URL for this platform is unavailable.', { timeout: 10_000 });
    await expect(dialog).toBeHidden();

    await panel.getByRole('button', { name: 'Check for Updates' }).click();
    await expect(dialog).toBeVisible({ timeout: 10_000 });
  });

  test('reports a failed check once and in the panel', async ({ page, app, demo }) => {
    await demo.fault('pc-update', { answer: 'status', status: 500 });
    await app.signInAs('active');
    const failures = page.locator('[data-sonner-toast]').filter({ hasText: /^Could not check for updates: / });
    await expect(failures).toHaveCount(1);
    await expect(updateDialog(page)).toHaveCount(0);
    await openScreen(page, 'settings');
    const panel = page.getByTestId('settings-updates');
    await expect(panel).toContainText('Could not check for updates: ');
    await openScreen(page, 'dashboard');
    await expect(page.getByTestId('update-card').getByRole('heading', { name: 'App Updates' })).toBeVisible();
    await expect(page.getByTestId('update-card')).toContainText('Could not check for updates: ');
    await openScreen(page, 'settings');
    await demo.fault('pc-update', { answer: 'normal' });
    await panel.getByRole('button', { name: 'Check for Updates' }).click();
    await expect(panel).not.toContainText('Could not check for updates');
    await expect(failures).toHaveCount(1);
  });

  test('signs out when the check finds the session expired', async ({ page, app, demo }) => {
    await app.signInAs('active');
    await openScreen(page, 'settings');
    await demo.fault('pc-update', { answer: 'code', code: 401, info: '登录已过期，请重新登录' });
    await page.getByTestId('settings-updates').getByRole('button', { name: 'Check for Updates' }).click();
    await expect(app.signInPage()).toBeVisible();
    const toasts = page.locator('[data-sonner-toast]');
    await expect(toasts.filter({ hasText: 'Session expired, please sign in again' })).toBeVisible();
    await expect(toasts.filter({ hasText: 'Could not check for updates' })).toHaveCount(0);
  });
});

for (const look of LOOKS) {
  test(`the update dialog in the ${look.theme} theme in ${look.language}`, async ({ page, app, demo }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);
    await pretendPlatform(page, 'macos-amd64');
    await demo.content({ latestVersion: NEWER });
    await app.signInAs('active');
    await expect(updateDialog(page).getByRole('heading', { name: 'Quorvel 3.0.11' })).toBeVisible();
    await inspect(page, 'update-dialog', look);
  });
}
