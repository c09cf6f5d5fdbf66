import { createServer, type Server } from 'node:net';
import { expect, test } from '../support/fixtures';

async function holdPort(port: number): Promise<Server> {
  const server = createServer();
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return server;
}

function release(server: Server): Promise<void> {
  return new Promise((resolve) => server.close(() => resolve()));
}

test.describe('the main view', () => {
  test('the sidebar carries the tagline, and the account card the plan, expiry date and traffic', async ({ page, app }) => {
    await app.signInAs('active');
    const sidebar = page.getByRole('complementary');
    await expect(sidebar).toContainText('Tunnel Safe. Stay Stable.');
    await expect(sidebar).not.toContainText('Modern proxy client');
    const card = page.getByTestId('account-card');
    await expect(card).toContainText('demo');
    await expect(card.getByTestId('account-plan')).toHaveText('标准套餐');
    await expect(card.getByTestId('account-expires')).toHaveText(/^Expires: \d{4}-\d\d-\d\d$/);
    await expect(card.getByTestId('account-traffic')).toHaveText('Traffic 37.5 / 200.0 GB');
    await expect(card.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '19');
  });

  test('an account without traffic shows zeros and no bar', async ({ page, app }) => {
    await app.signInAs('noSubscription');
    const card = page.getByTestId('account-card');
    await expect(card.getByTestId('account-traffic')).toHaveText('Traffic 0.0 / 0.0 GB');
    await expect(card.getByRole('progressbar')).toHaveCount(0);
  });

  test('advanced routing opens only in advanced mode, and leaving that mode elsewhere leaves the screen', async ({
    page,
    app,
    bridge,
  }) => {
    await app.signInAs('active');
    const proxies = page.getByTestId('nav-proxies');
    await expect(proxies).toHaveAttribute('aria-disabled', 'true');
    await proxies.hover();
    await expect(page.getByRole('tooltip')).toHaveText('Enable advanced mode to open Advanced Routing');
    await proxies.click({ force: true });
    await expect(page.getByTestId('nav-connect')).toHaveAttribute('aria-current', 'page');

    try {
      await bridge.invoke('set_proxy_mode', { mode: 'advanced' });
      await expect(proxies).not.toHaveAttribute('aria-disabled', 'true');
      await proxies.click();
      await expect(proxies).toHaveAttribute('aria-current', 'page');
      await expect(page.getByRole('heading', { name: 'Advanced Routing' })).toBeVisible();

      await bridge.invoke('set_proxy_mode', { mode: 'smart' });
      await expect(page.getByTestId('nav-connect')).toHaveAttribute('aria-current', 'page');
      await expect(proxies).toHaveAttribute('aria-disabled', 'true');
    } finally {
      await bridge.invoke('set_proxy_mode', { mode: 'smart' });
    }
  });
});

test.describe('the core error dialog', () => {
  test('names the program holding a core port, copies the details, stays dismissed, and retries', async ({
    page,
    context,
    app,
    bridge,
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const holder = await holdPort(4780);
    try {
      await app.signInAs('active');
      const dialog = page.getByRole('dialog', { name: 'Proxy port conflict' });
      await expect(dialog).toBeVisible();
      await expect(dialog).toContainText('This app conflicts with node. Close these programs and retry, or contact support.');
      const details = dialog.getByTestId('core-error-details');
      await expect(details).toContainText(new RegExp(`^node \\(PID ${process.pid}\\) — \\S+ TCP 127\\.0\\.0\\.1:4780$`, 'm'));
      await expect(details).toContainText('Required ports are occupied.');

      await dialog.getByRole('button', { name: 'Copy details' }).click();
      await expect(page.locator('[data-sonner-toast][data-type="success"]')).toHaveText('Error details copied');
      expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(await details.textContent());

      await dialog.getByRole('button', { name: 'OK' }).click();
      await expect(dialog).toBeHidden();
      // Polls keep reporting the same failure; it stays dismissed.
      await page.waitForTimeout(2500);
      await expect(dialog).toBeHidden();

      // The same failure again is a new report.
      await bridge.invoke('start_clash').catch(() => undefined);
      await expect(dialog).toBeVisible();

      await release(holder);
      await dialog.getByRole('button', { name: 'Retry startup' }).click();
      await expect(dialog).toBeHidden();
      await expect.poll(() => bridge.invoke('is_running')).toBe(true);
      await page.waitForTimeout(2500);
      await expect(dialog).toBeHidden();
    } finally {
      if (holder.listening) await release(holder);
    }
  });
});

test.describe('preferences', () => {
  test('the language toggle switches the texts and is remembered', async ({ page, app }) => {
    await page.goto('/');
    const toggle = page.getByRole('button', { name: 'Toggle language' });
    await expect(app.signInPage()).toHaveText('Sign in');
    await expect(toggle).toHaveText('中');

    await toggle.click();
    await expect(app.signInPage()).toHaveText('登录');
    await expect(toggle).toHaveText('EN');
    await expect(page.locator('html')).toHaveAttribute('lang', 'zh-CN');
    expect(await page.evaluate(() => window.localStorage.getItem('quorvel:language'))).toBe('zh-CN');

    await page.reload();
    await expect(page.getByText('输入您的账号信息以继续').first()).toBeVisible();
  });

  test('the theme toggle darkens the page and the choice survives a reload', async ({ page, app }) => {
    await app.signInAs('active');
    const html = page.locator('html');
    await expect(html).not.toHaveClass(/dark/);
    await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(255, 255, 255)');

    await page.getByRole('button', { name: 'Switch to dark' }).click();
    await expect(html).toHaveClass(/dark/);
    await expect(page.locator('body')).toHaveCSS('background-color', 'rgb(16, 24, 40)');
    expect(await page.evaluate(() => window.localStorage.getItem('quorvel:theme'))).toBe('dark');

    await page.reload();
    await expect(html).toHaveClass(/dark/);
    await expect(page.getByRole('button', { name: 'Switch to light' })).toBeVisible();
  });
});
