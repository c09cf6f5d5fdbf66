import { test as base, expect, type APIRequestContext, type Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, DemoService, type DemoAccount } from './demoService';
import { readStack, restartBackend, type Stack } from './stack';

export interface BridgeAnswer {
  status: number;
  body: { ok: boolean; value?: unknown; error?: unknown };
}

/** Calls the back end's dev bridge directly, with the token unless told otherwise. */
export class Bridge {
  constructor(
    private readonly request: APIRequestContext,
    private readonly stack: Stack,
  ) {}

  get token(): string {
    return this.stack.bridgeToken;
  }

  async post(path: string, options: { headers?: Record<string, string>; body?: string } = {}): Promise<BridgeAnswer> {
    const response = await this.request.post(`${this.stack.bridgeUrl}${path}`, {
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${this.token}`, ...options.headers },
      // A Buffer goes out byte for byte; a string body would be re-encoded as JSON when it does not parse.
      data: Buffer.from(options.body ?? '{}'),
    });
    return { status: response.status(), body: await response.json() };
  }

  async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const { status, body } = await this.post(`/invoke/${command}`, { body: JSON.stringify(args) });
    if (status !== 200 || !body.ok) throw new Error(`${command} failed: ${status} ${JSON.stringify(body)}`);
    return body.value as T;
  }
}

/** The window as a user meets it, with the ways into each of its views. */
export class App {
  constructor(
    readonly page: Page,
    private readonly bridge: Bridge,
    private readonly stack: Stack,
  ) {}

  /** Signs in through the back end, past the onboarding, and opens the main view. */
  async signInAs(account: DemoAccount): Promise<void> {
    // The back end learns where the service is only from this call, which the page makes when it boots.
    await this.bridge.invoke('discover_and_bootstrap');
    await this.bridge.invoke('login', { username: DEMO_ACCOUNTS[account], password: DEMO_PASSWORD });
    await this.page.addInitScript(() => window.localStorage.setItem('quorvel:onboarded', 'true'));
    await this.page.goto('/');
    // The boot under a sanitizer build on a busy machine can take longer than a single assertion waits.
    // A dialog the service's content opens at once hides the rest from the accessibility tree.
    await expect(this.page.getByRole('navigation', { includeHidden: true })).toBeVisible({ timeout: 15_000 });
  }

  /** Fills in and sends the sign-in form. */
  async submitSignIn(email: string, password: string, remember = false): Promise<void> {
    const { page } = this;
    await page.getByLabel(/^(Email|邮箱)$/).fill(email);
    await page.getByLabel(/^(Password|密码)$/).fill(password);
    const box = page.getByRole('checkbox', { name: /Remember me|记住密码/ });
    if ((await box.getAttribute('aria-checked')) !== String(remember)) await box.click();
    await page.getByRole('button', { name: /^(Sign in|登录)$/ }).click();
  }

  signInPage() {
    return this.page.getByRole('heading', { name: /^(Sign in|登录)$/ });
  }

  /** Stops the back end and starts it again on the same data, as a restart of the program would. */
  restartBackend(): Promise<void> {
    return restartBackend(this.stack);
  }
}

/** Leaves the back end signed out with its core stopped and the demo service as it started. */
async function signedOutBaseline(bridge: Bridge, demo: DemoService): Promise<void> {
  await bridge.invoke('logout').catch(() => undefined);
  await demo.reset();
  for (const email of Object.values(DEMO_ACCOUNTS)) {
    await bridge.invoke('delete_saved_password', { email }).catch(() => undefined);
  }
}

export const test = base.extend<{ stack: Stack; bridge: Bridge; demo: DemoService; app: App; baseline: void }>({
  stack: async ({}, use) => use(readStack()),
  baseURL: async ({ stack }, use) => use(stack.appUrl),
  bridge: async ({ request, stack }, use) => use(new Bridge(request, stack)),
  demo: async ({ stack }, use) => use(new DemoService(stack.demoUrl)),
  app: async ({ page, bridge, stack }, use) => use(new App(page, bridge, stack)),
  baseline: [
    async ({ bridge, demo }, use) => {
      await signedOutBaseline(bridge, demo);
      await use();
    },
    { auto: true },
  ],
});

export { expect };
export { DEMO_ACCOUNTS, DEMO_PASSWORD };
