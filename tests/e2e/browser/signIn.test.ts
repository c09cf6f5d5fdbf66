import type { Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, expect, test, type App, type Bridge } from '../support/fixtures';

const DEMO = DEMO_ACCOUNTS.active;

/** Whether the back end offers the credential-store commands at all (null: no store answers). */
async function credentialStoreCommands(bridge: Bridge): Promise<boolean> {
  return bridge.invoke('get_saved_password', { email: DEMO }).then(
    () => true,
    () => false,
  );
}

test.describe('boot and sign-in', () => {
  test('a fresh start boots to the sign-in page, dressed in the service artwork', async ({ page, app }) => {
    await page.goto('/');
    await expect(page).toHaveTitle('Quorvel');
    await expect(app.signInPage()).toBeVisible();
    const brand = page.getByTestId('sign-in-brand');
    await expect(brand.locator('img')).toHaveAttribute('src', /\/static\/login-bg\.svg$/);
    await expect(brand).toContainText('Stable and fast, everywhere.');
    await expect(brand).toContainText('Tunnel Safe. Stay Stable.');
    await expect(page.getByRole('navigation')).toHaveCount(0);
  });

  test('the submit button waits for both fields', async ({ page }) => {
    await page.goto('/');
    const submit = page.getByRole('button', { name: 'Sign in' });
    await expect(submit).toBeDisabled();
    await page.getByLabel('Email').fill(DEMO);
    await expect(submit).toBeDisabled();
    await page.getByLabel('Password').fill('x');
    await expect(submit).toBeEnabled();
    await page.getByLabel('Email').fill('');
    await expect(submit).toBeDisabled();
  });

  test('a refused password shows the service answer and remembers no password', async ({ page, app, bridge }) => {
    await page.goto('/');
    await app.submitSignIn(DEMO, 'wrong-password', true);
    await expect(page.getByTestId('sign-in-error')).toHaveText('CODE:400:邮箱或密码错误');
    await expect(app.signInPage()).toBeVisible();
    await expect(page.getByLabel('Email')).toHaveValue(DEMO);
    expect(await page.evaluate(() => window.localStorage.getItem('quorvel:saved-password'))).toBeNull();
    if (await credentialStoreCommands(bridge)) {
      expect(await bridge.invoke('get_saved_password', { email: DEMO })).toBeNull();
    }
  });

  test('the narrow layout drops the artwork and puts the logo above the form', async ({ page, app }) => {
    await page.setViewportSize({ width: 800, height: 640 });
    await page.goto('/');
    await expect(app.signInPage()).toBeVisible();
    await expect(page.getByTestId('sign-in-brand')).toBeHidden();
  });
});

test.describe('onboarding', () => {
  test('runs once: the first sign-in walks through it, later sign-ins go straight to the main view', async ({
    page,
    app,
  }) => {
    await page.goto('/');
    await app.submitSignIn(DEMO, DEMO_PASSWORD);

    await expect(page.getByTestId('onboarding-welcome')).toContainText('Welcome to Quorvel');
    await page.getByRole('button', { name: 'Get Started' }).click();
    const summary = page.getByTestId('onboarding-summary');
    await expect(page.getByRole('heading', { name: 'Signed in as 演示用户' })).toBeVisible();
    await expect(summary).toContainText(/Plan: 标准套餐 · Expires: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d/);
    await expect(summary).toContainText('Traffic: 37.5 / 200.0 GB');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByTestId('onboarding-subscription')).toContainText('Node list auto-managed');
    await page.getByRole('button', { name: 'Continue' }).click();
    await expect(page.getByTestId('onboarding-proxy')).toContainText('Connect on startup: Off by default');
    await page.getByRole('button', { name: 'Start using Quorvel' }).click();

    await expect(page.getByRole('navigation')).toBeVisible();
    expect(await page.evaluate(() => window.localStorage.getItem('quorvel:onboarded'))).toBe('true');

    await page.getByTestId('account-card').getByRole('button', { name: 'Sign out' }).click();
    await expect(app.signInPage()).toBeVisible();
    await app.submitSignIn(DEMO, DEMO_PASSWORD);
    await expect(page.getByRole('navigation')).toBeVisible();
    await expect(page.locator('[data-testid^="onboarding-"]')).toHaveCount(0);
  });
});

/** Signs in through the form with remember me ticked, and waits for the password to reach the store. */
async function signInRemembering({ page, app, bridge }: { page: Page; app: App; bridge: Bridge }): Promise<void> {
  await page.addInitScript(() => window.localStorage.setItem('quorvel:onboarded', 'true'));
  await page.goto('/');
  await app.submitSignIn(DEMO, DEMO_PASSWORD, true);
  await expect(page.getByRole('navigation')).toBeVisible();
  await expect.poll(() => bridge.invoke('get_saved_password', { email: DEMO })).toBe(DEMO_PASSWORD);
}

test.describe('remembered credentials', () => {
  test.beforeEach(async ({ bridge }) => {
    test.skip(!(await credentialStoreCommands(bridge)), 'the back end has no credential-store commands');
  });

  test('remember me keeps the password in the system store, and a restart goes straight to the main view', async ({
    page,
    app,
    bridge,
  }) => {
    await signInRemembering({ page, app, bridge });
    const storage = await page.evaluate(() => JSON.stringify(window.localStorage));
    expect(storage).not.toContain(DEMO_PASSWORD);
    expect(JSON.parse(storage)).toMatchObject({ 'quorvel:saved-email': DEMO, 'quorvel:remember': 'true' });

    await app.restartBackend();
    expect(await bridge.invoke('me')).toBeNull();
    await page.reload();
    await expect(page.getByRole('navigation')).toBeVisible();
    await expect(page.getByTestId('account-card')).toContainText('demo');
  });

  test('a remembered password the service now refuses is forgotten; the e-mail stays', async ({ page, app, bridge }) => {
    await bridge.invoke('save_password', { email: DEMO, password: 'no-longer-valid' });
    await page.addInitScript((email) => {
      window.localStorage.setItem('quorvel:saved-email', email);
      window.localStorage.setItem('quorvel:remember', 'true');
    }, DEMO);
    await page.goto('/');
    await expect(app.signInPage()).toBeVisible();
    await expect(page.getByLabel('Email')).toHaveValue(DEMO);
    await expect(page.getByLabel('Password')).toHaveValue('');
    expect(await bridge.invoke('get_saved_password', { email: DEMO })).toBeNull();
  });

  test('a remembered password survives a failing service', async ({ page, app, bridge, demo }) => {
    await bridge.invoke('save_password', { email: DEMO, password: DEMO_PASSWORD });
    await demo.fault('login', { answer: 'code', code: 500, info: '服务器内部错误' });
    await page.addInitScript((email) => window.localStorage.setItem('quorvel:saved-email', email), DEMO);
    await page.goto('/');
    await expect(app.signInPage()).toBeVisible();
    await expect(page.getByLabel('Password')).toHaveValue(DEMO_PASSWORD);
    expect(await bridge.invoke('get_saved_password', { email: DEMO })).toBe(DEMO_PASSWORD);
  });

  test('a password left in page storage by an older version moves into the system store', async ({ page, bridge }) => {
    await page.addInitScript(
      ([email, password]) => {
        window.localStorage.setItem('quorvel:saved-email', email);
        window.localStorage.setItem('quorvel:onboarded', 'true');
        window.localStorage.setItem('quorvel:saved-password', password);
      },
      [DEMO, DEMO_PASSWORD],
    );
    await page.goto('/');
    await expect(page.getByRole('navigation')).toBeVisible();
    expect(await page.evaluate(() => window.localStorage.getItem('quorvel:saved-password'))).toBeNull();
    expect(await bridge.invoke('get_saved_password', { email: DEMO })).toBe(DEMO_PASSWORD);
  });

  test('the form comes back filled in, and unticking remember me forgets the e-mail and the password', async ({
    page,
    app,
    bridge,
  }) => {
    await signInRemembering({ page, app, bridge });

    await page.getByTestId('account-card').getByRole('button', { name: 'Sign out' }).click();
    await expect(page.getByLabel('Email')).toHaveValue(DEMO);
    await expect(page.getByLabel('Password')).toHaveValue(DEMO_PASSWORD);
    await expect(page.getByRole('checkbox', { name: 'Remember me' })).toHaveAttribute('aria-checked', 'true');

    await app.submitSignIn(DEMO, DEMO_PASSWORD, false);
    await expect(page.getByRole('navigation')).toBeVisible();
    const stored = await page.evaluate(() => [
      window.localStorage.getItem('quorvel:saved-email'),
      window.localStorage.getItem('quorvel:remember'),
    ]);
    expect(stored).toEqual([null, null]);
    expect(await bridge.invoke('get_saved_password', { email: DEMO })).toBeNull();
  });
});
