import { expect, test } from '../support/fixtures';

test.describe('a session that ends while the window is open', () => {
  test('an expired session signs out once, with one notification, at the next account refresh', async ({
    page,
    app,
    demo,
  }) => {
    await page.clock.install();
    await app.signInAs('active');
    await expect(page.getByTestId('account-card')).toBeVisible();
    let signOuts = 0;
    page.on('request', (request) => {
      if (request.url().endsWith('/bridge/invoke/logout')) signOuts += 1;
    });

    await demo.expireSessions();
    await page.clock.fastForward('01:01');
    await expect(app.signInPage()).toBeVisible();
    const notice = page.locator('[data-sonner-toast][data-type="error"]');
    await expect(notice).toHaveText('Session expired, please sign in again');
    await page.clock.fastForward('01:01');
    await expect(notice).toHaveCount(1);
    expect(signOuts).toBe(1);
  });

  test('a disabled account gets a dialog that only signing out closes', async ({ page, app }) => {
    await app.signInAs('disabled');
    const dialog = page.getByRole('alertdialog', { name: 'Account disabled' });
    await expect(dialog).toBeVisible();
    await expect(dialog).toContainText('账号已被禁用，请联系客服');

    await page.keyboard.press('Escape');
    await page.mouse.click(5, 5);
    await expect(dialog).toBeVisible();
    await expect(dialog.getByRole('button')).toHaveText(['Sign out']);

    await dialog.getByRole('button', { name: 'Sign out' }).click();
    await expect(app.signInPage()).toBeVisible();
    await expect(dialog).toBeHidden();
  });
});
