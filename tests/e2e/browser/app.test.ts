import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { expect, test } from '../support/fixtures';

test.describe('settings snapshot', () => {
  test('shows what the back end reports, with the controller secret masked', async ({ page, bridge }) => {
    const { secret } = await bridge.invoke<{ secret: string }>('get_app_config');
    expect(secret).toMatch(/^[0-9a-f]{32}$/);

    await page.goto('/');
    await expect(page).toHaveTitle('Quorvel');
    await expect(page.getByTestId('snapshot-httpPort')).toContainText('4780');
    await expect(page.getByTestId('snapshot-socksPort')).toContainText('4781');
    await expect(page.getByTestId('snapshot-controllerPort')).toContainText('"4788"');
    await expect(page.getByTestId('snapshot-currentSelector')).toContainText('"Proxy"');
    await expect(page.getByTestId('snapshot-secret')).toBeVisible();
    expect(await page.content()).not.toContain(secret);
  });

  test('the auto-connect switch calls the back end, which answers with an event and a new snapshot', async ({
    page,
    bridge,
  }) => {
    await bridge.invoke('set_auto_connect', { enabled: false });
    // The event must not be sent before the page's event stream is up.
    const eventsConnected = page.waitForResponse((response) => response.url().endsWith('/bridge/events'));
    await page.goto('/');
    expect((await eventsConnected).status()).toBe(200);
    const autoConnect = page.getByRole('switch', { name: 'Connect on startup' });
    await expect(autoConnect).toHaveAttribute('aria-checked', 'false');
    await expect(page.getByTestId('last-event')).not.toContainText('connection-changed');

    await autoConnect.click();
    await expect(page.getByTestId('last-event')).toContainText(/connection-changed\s+false/);
    await expect(page.getByTestId('snapshot-autoConnect')).toContainText('true');
    await expect(autoConnect).toHaveAttribute('aria-checked', 'true');
    expect(await bridge.invoke('get_app_config')).toMatchObject({ autoConnect: true });

    await autoConnect.click();
    await expect(page.getByTestId('snapshot-autoConnect')).toContainText('false');
    expect(await bridge.invoke('get_app_config')).toMatchObject({ autoConnect: false });
  });

  test('a failing command shows its error inline and as a notification', async ({ page, stack }) => {
    // A directory where the settings file belongs makes every settings write fail.
    const settingsFile = join(stack.dataDir, 'tessaly-configs', 'configs.json');
    await page.goto('/');
    const autoConnect = page.getByRole('switch', { name: 'Connect on startup' });
    await expect(autoConnect).toBeEnabled();
    await rm(settingsFile, { force: true });
    await mkdir(settingsFile, { recursive: true });
    try {
      await autoConnect.click();
      const inline = page.getByTestId('command-error');
      await expect(inline).not.toBeEmpty();
      const text = (await inline.textContent()) ?? '';
      await expect(page.locator('[data-sonner-toast][data-type="error"]')).toContainText(text);
      await expect(autoConnect).toHaveAttribute('aria-checked', 'false');
    } finally {
      await rm(settingsFile, { recursive: true, force: true });
    }
  });

  test('picks up a change made elsewhere through its polling', async ({ page, bridge }) => {
    await bridge.invoke('set_keep_alive', { enabled: false });
    await page.goto('/');
    await expect(page.getByTestId('snapshot-holdProxy')).toContainText('false');

    await bridge.invoke('set_keep_alive', { enabled: true });
    await expect(page.getByTestId('snapshot-holdProxy')).toContainText('true');
    await bridge.invoke('set_keep_alive', { enabled: false });
  });
});

test.describe('preferences', () => {
  test('the language toggle switches the texts and is remembered', async ({ page }) => {
    await page.goto('/');
    const toggle = page.getByRole('button', { name: 'Toggle language' });
    await expect(page.getByText('Modern proxy client')).toBeVisible();
    await expect(toggle).toHaveText('中');

    await toggle.click();
    await expect(page.getByText('现代代理客户端')).toBeVisible();
    await expect(toggle).toHaveText('EN');
    expect(await page.evaluate(() => localStorage.getItem('quorvel:language'))).toBe('zh-CN');

    await page.reload();
    await expect(page.getByText('启动时自动连接')).toBeVisible();
  });

  test('the theme toggle darkens the page and the choice survives a reload', async ({ page }) => {
    await page.goto('/');
    const html = page.locator('html');
    await expect(html).not.toHaveClass(/dark/);
    await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(255, 255, 255)');

    await page.getByRole('button', { name: 'Switch to dark' }).click();
    await expect(html).toHaveClass(/dark/);
    await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(16, 24, 40)');
    expect(await page.evaluate(() => localStorage.getItem('quorvel:theme'))).toBe('dark');

    await page.reload();
    await expect(html).toHaveClass(/dark/);
    await expect(page.getByRole('button', { name: 'Switch to light' })).toBeVisible();
  });
});
