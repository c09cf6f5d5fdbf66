import { createServer, request, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { Page } from '@playwright/test';
import { expect, test, type App, type Bridge } from '../support/fixtures';
import { inspect, LOOKS, startIn } from '../support/inspect';

const CORE_HTTP_PROXY = { host: '127.0.0.1', port: 4780 };
const BODY_BYTES = 256 * 1024;
const ZERO_RATE = '0 B/s';

function dashboard(page: Page) {
  return {
    pill: page.getByTestId('core-status-pill'),
    status: page.getByTestId('core-status'),
    up: page.getByTestId('rate-up'),
    down: page.getByTestId('rate-down'),
    feed: page.getByTestId('traffic-feed'),
    restart: page.getByRole('button', { name: /^(Restart proxy program|重启代理程序)$/ }),
    notification: (text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text }),
  };
}

/** Signs in (which starts the core) and opens the dashboard once the core runs. */
async function openDashboard(app: App, page: Page, bridge: Bridge) {
  await app.signInAs('active');
  await expect.poll(() => bridge.invoke('is_running'), { timeout: 30_000 }).toBe(true);
  await page.getByTestId('nav-dashboard').click();
  const screen = dashboard(page);
  await expect(screen.pill).toHaveText(/Running|运行中/);
  return screen;
}

/** A local web server whose every answer is BODY_BYTES long. */
async function startOrigin(): Promise<{ server: Server; url: string }> {
  const body = Buffer.alloc(BODY_BYTES, 'q');
  const server = createServer((_, response) => response.writeHead(200, { 'Content-Length': body.length }).end(body));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/bytes` };
}

// One request through the core's HTTP proxy, in absolute form, as a browser set to the proxy sends it.
function fetchThroughCore(url: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const outgoing = request({ ...CORE_HTTP_PROXY, path: url, headers: { Host: new URL(url).host } }, (response) => {
      response.resume();
      response.on('end', resolve);
      response.on('error', reject);
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}

/** Keeps traffic flowing through the core until stopped. */
function keepTrafficFlowing(url: string): () => Promise<void> {
  let flowing = true;
  const loop = (async () => {
    while (flowing) await fetchThroughCore(url).catch(() => new Promise((resolve) => setTimeout(resolve, 100)));
  })();
  return async () => {
    flowing = false;
    await loop;
  };
}

test.describe('the dashboard', () => {
  let origin: { server: Server; url: string };
  test.beforeAll(async () => {
    origin = await startOrigin();
  });
  test.afterAll(() => {
    origin.server.close();
  });

  test('shows the live rates while traffic flows through the core, and zeros once the core stops', async ({ page, app, bridge }) => {
    const screen = await openDashboard(app, page, bridge);
    await expect(screen.feed).toHaveText('streaming');
    await expect(screen.down).toHaveText(ZERO_RATE);

    const stopTraffic = keepTrafficFlowing(origin.url);
    try {
      // The core counts the bytes it forwards each way: the origin's answers come down.
      await expect(screen.down).not.toHaveText(ZERO_RATE, { timeout: 10_000 });
      await expect(screen.down).toHaveText(/^\d+(\.\d+)? (B|KB|MB)\/s$/);
      await expect(screen.up).toHaveText(/^\d+(\.\d+)? (B|KB|MB)\/s$/);
      const first = await screen.down.textContent();
      await expect(screen.down, 'the rate moves from sample to sample').not.toHaveText(first ?? '', { timeout: 10_000 });
    } finally {
      await stopTraffic();
    }
    await expect(screen.down, 'the rate falls back once the traffic stops').toHaveText(ZERO_RATE, { timeout: 10_000 });

    await bridge.invoke('stop_clash');
    await expect(screen.pill).toHaveText('Stopped');
    await expect(screen.status).toHaveText('Stopped');
    await expect(screen.feed).toHaveText('feed inactive');
    await expect(screen.up).toHaveText(ZERO_RATE);
    await expect(screen.down).toHaveText(ZERO_RATE);
  });

  test('shows no stale rates while the stream is broken, and streams again from the new core', async ({ page, app, bridge }) => {
    const screen = await openDashboard(app, page, bridge);
    await expect(screen.feed).toHaveText('streaming');
    // The restart ends the open stream; refusing the new ones keeps it broken until the route goes.
    await page.route('http://127.0.0.1:4788/traffic', (route) => route.abort('connectionreset'));
    const stopTraffic = keepTrafficFlowing(origin.url);
    try {
      await bridge.invoke('restart_clash');
      await expect(screen.feed).toHaveText('feed inactive', { timeout: 10_000 });
      await expect(screen.down).toHaveText(ZERO_RATE);
      await page.unroute('http://127.0.0.1:4788/traffic');
      await expect(screen.feed).toHaveText('streaming', { timeout: 10_000 });
      await expect(screen.down).not.toHaveText(ZERO_RATE, { timeout: 10_000 });
    } finally {
      await stopTraffic();
    }
  });

  test('restarts the core, holding the button while it restarts', async ({ page, app, bridge }) => {
    const screen = await openDashboard(app, page, bridge);
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/bridge/invoke/restart_clash', async (route) => {
      await held;
      await route.continue();
    });
    const restarts: string[] = [];
    page.on('request', (sent) => sent.url().endsWith('/restart_clash') && restarts.push(sent.url()));

    await screen.restart.click();
    await expect(screen.restart).toBeDisabled();
    await expect(screen.restart.locator('svg')).toHaveClass(/animate-spin/);
    await screen.restart.click({ force: true });
    release();

    await expect(screen.notification('Proxy program restarted')).toBeVisible({ timeout: 30_000 });
    await expect(screen.restart).toBeEnabled();
    expect(restarts, 'one restart for two clicks').toHaveLength(1);
    await expect(screen.pill).toHaveText('Running');
    await expect(screen.feed).toHaveText('streaming', { timeout: 10_000 });
  });

  test('shows the account, the ports, the versions and the node list\'s last update', async ({ page, app, bridge }) => {
    await openDashboard(app, page, bridge);
    const main = page.getByRole('main');
    for (const text of ['演示用户', '标准套餐', '¥18.80', '37.5 / 200.0 GB', '127.0.0.1:4780', '127.0.0.1:4781', '3.0.10', 'v1.19.0']) {
      await expect(main.getByText(text, { exact: true })).toBeVisible();
    }
    await expect(main.getByRole('progressbar', { name: 'Traffic' })).toHaveAttribute('aria-valuenow', '19');
    await expect(main.getByTestId('subscription-updated-at')).toHaveText(/^\d{2}\/\d{2}\/\d{4}, \d{2}:\d{2}:\d{2}$/);
    await expect(main.getByText(`© ${new Date().getFullYear()} Quorvel. All rights reserved. · Tunnel Safe. Stay Stable.`)).toBeVisible();
  });

  test('a used-up account shows a red traffic bar', async ({ page, app }) => {
    await app.signInAs('expired');
    await page.getByTestId('nav-dashboard').click();
    const bar = page.getByRole('main').getByRole('progressbar', { name: 'Traffic' });
    await expect(bar).toHaveAttribute('aria-valuenow', '100');
    await expect(bar).toHaveAttribute('data-exhausted', 'true');
  });

  for (const look of LOOKS) {
    test(`looks right in the ${look.theme} theme in ${look.language}, with the core running and stopped`, async ({ page, app, bridge }) => {
      await page.setViewportSize({ width: 1280, height: 800 });
      await startIn(page, look);
      const screen = await openDashboard(app, page, bridge);
      await expect(screen.feed).toHaveText(/streaming|推送中/);
      await inspect(page, 'dashboard-running', look);
      await bridge.invoke('stop_clash');
      await expect(screen.feed).toHaveText(/feed inactive|无实时数据/);
      await inspect(page, 'dashboard-stopped', look);
      await page.setViewportSize({ width: 800, height: 640 });
      await inspect(page, 'dashboard-narrow', look);
    });
  }
});
