import { createServer, type Server } from 'node:net';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, expect, test } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';

async function holdPort(port: number): Promise<Server> {
  const server = createServer();
  await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve));
  return server;
}

for (const look of LOOKS) {
  test(`every view in the ${look.theme} theme in ${look.language}`, async ({ page, app, bridge }) => {
    test.setTimeout(120_000);
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);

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
