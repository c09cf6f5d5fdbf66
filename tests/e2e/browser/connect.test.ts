import type { Locator, Page } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, expect, test, type App, type Bridge } from '../support/fixtures';
import { inspect, LOOKS, serviceColours, startIn } from '../support/inspect';
import { serveSubscription } from '../support/subscriptionServer';

// The demo service's default subscription, in its order; its nodes answer latency tests, except
// every fourth, which points at a closed port.
const DEMO_NODES = [
  '🇭🇰 香港 01',
  '🇯🇵 日本 01',
  '🇸🇬 新加坡 01',
  '🇺🇸 美国 01',
  '🇹🇼 台湾 01 [IPLC] #x1.5: 专线',
  '🇰🇷 韩国 01',
  '🇬🇧 英国 01',
  '🇩🇪 德国 01',
  '🇭🇰 香港 02',
  '🇯🇵 日本 02 [IPLC] #x1.5: 专线',
  '🇸🇬 新加坡 02',
  '🇺🇸 美国 02',
];
const FIRST_NODE = DEMO_NODES[0];
const LIVE_NODE = '🇯🇵 日本 01';
const DEAD_NODE = '🇺🇸 美国 01';

interface Selection {
  mode: string;
  selected: string | null;
  nodes: Array<{ name: string }>;
}

function connectScreen(page: Page) {
  const picker = page.getByRole('button', { name: /^Select Node: / });
  const popup = page.getByRole('dialog');
  // Rows show a name without its leading flag emoji; the title holds it whole.
  const titled = (name: string) => page.locator(`[title="${name.replace(/"/g, '\\"')}"]`);
  return {
    connectButton: page.getByRole('button', { name: /^(Connect|Disconnect) proxy$/ }),
    modes: page.getByRole('group', { name: 'Proxy Mode' }),
    picker,
    popup,
    search: popup.getByRole('searchbox', { name: 'Search nodes...' }),
    rows: popup.getByRole('listitem'),
    row: (name: string) => popup.getByRole('listitem').filter({ has: titled(name) }),
    choose: (name: string) => popup.getByRole('listitem').filter({ has: titled(name) }).locator('[data-choose]'),
    updateButton: page.getByRole('button', { name: /^(Update node list|Updating node list…)$/ }),
    notification: (text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text }),
  };
}

type Screen = ReturnType<typeof connectScreen>;

async function openPicker(screen: Screen): Promise<void> {
  await expect(screen.picker).toBeEnabled();
  await screen.picker.click();
  await expect(screen.search).toBeFocused();
}

const selection = (bridge: Bridge) => bridge.invoke<Selection>('get_proxy_selection');

/**
 * Signs in as the active account and waits for its node list, which the back end loads after the
 * sign-in. The back end allows one download a minute; a fresh back end has none behind it, so the
 * sign-in downloads the list whenever the back end holds none.
 */
async function signInWithNodes(app: App, page: Page, firstNode = FIRST_NODE): Promise<Screen> {
  await app.restartBackend();
  await app.signInAs('active');
  const screen = connectScreen(page);
  await expect(screen.picker).toHaveAccessibleName(`Select Node: ${firstNode}`, { timeout: 30_000 });
  return screen;
}

/** Leaves the back end on the direct-only configuration, as the account without a subscription does, so the next sign-in downloads its list afresh. */
async function leaveDirectOnly(bridge: Bridge): Promise<void> {
  await bridge.invoke('discover_and_bootstrap');
  await bridge.invoke('login', { username: DEMO_ACCOUNTS.noSubscription, password: DEMO_PASSWORD });
}

// The mode and the node outlive a sign-out; the next test starts where a new user would.
test.afterEach(async ({ bridge }) => {
  await bridge.invoke('set_proxy_mode', { mode: 'smart' }).catch(() => undefined);
  await bridge.invoke('select_home_proxy', { proxy: FIRST_NODE }).catch(() => undefined);
});

async function rowNames(rows: Locator): Promise<string[]> {
  return rows.locator('[title]').evaluateAll((spans) => spans.map((span) => span.getAttribute('title') ?? ''));
}

test.describe('the connect screen', () => {
  test('connects and disconnects, and holds every other control while a connect runs', async ({ page, app, bridge }) => {
    const screen = await signInWithNodes(app, page);
    await expect(screen.picker).toBeEnabled();
    await expect(screen.connectButton).toHaveAccessibleName('Connect proxy');
    await expect(screen.connectButton).toHaveAccessibleDescription('Disconnected');

    // Holds the request at the bridge, so the screen can be seen while its connect runs.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/bridge/invoke/set_system_proxy', async (route) => {
      await held;
      await route.continue();
    });
    await screen.connectButton.click();
    await expect(screen.connectButton).toHaveAccessibleDescription('Connecting...');
    await expect(screen.connectButton).toBeDisabled();
    await expect(page.locator('canvas')).toBeVisible();
    await expect(screen.picker).toBeDisabled();
    await expect(screen.updateButton).toBeDisabled();
    for (const mode of ['Smart', 'Global', 'Advanced']) await expect(screen.modes.getByRole('button', { name: mode })).toBeDisabled();
    const sent: string[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/set_system_proxy')) sent.push(request.url());
    });
    await screen.connectButton.click({ force: true });
    release();

    await expect(screen.connectButton).toHaveAccessibleName('Disconnect proxy');
    await expect(screen.connectButton).toHaveAccessibleDescription('Connected');
    await expect(screen.notification('Connected')).toBeVisible();
    expect(sent, 'the second click while connecting').toEqual([]);
    await expect.poll(async () => (await bridge.invoke<{ systemProxy: boolean }>('get_app_config')).systemProxy).toBe(true);
    await page.unroute('**/bridge/invoke/set_system_proxy');

    await screen.connectButton.click();
    await expect(screen.connectButton).toHaveAccessibleName('Connect proxy');
    await expect(screen.connectButton).toHaveAccessibleDescription('Disconnected');
    await expect(screen.notification('Disconnected')).toBeVisible();
    await expect.poll(async () => (await bridge.invoke<{ systemProxy: boolean }>('get_app_config')).systemProxy).toBe(false);
  });

  test('switches between smart and global, and asks before advanced mode', async ({ page, app, bridge }) => {
    const screen = await signInWithNodes(app, page);
    const mode = (name: string) => screen.modes.getByRole('button', { name });
    const advancedRouting = page.getByTestId('nav-proxies');
    await expect(mode('Smart')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.getByText('Proxy only popular international websites')).toBeVisible();

    await mode('Global').click();
    await expect(mode('Global')).toHaveAttribute('aria-pressed', 'true');
    await expect(page.getByText('Route all proxy traffic through this node.')).toBeVisible();
    expect((await selection(bridge)).mode).toBe('global');
    await expect(advancedRouting).toHaveAttribute('aria-disabled', 'true');

    await mode('Advanced').click();
    const dialog = page.getByRole('alertdialog', { name: 'Enable advanced mode?' });
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await expect(dialog).toBeHidden();
    await expect(mode('Global')).toHaveAttribute('aria-pressed', 'true');
    expect((await selection(bridge)).mode).toBe('global');

    await mode('Advanced').click();
    await dialog.getByRole('button', { name: 'Enable advanced mode' }).click();
    await expect(dialog).toBeHidden();
    await expect(mode('Advanced')).toHaveAttribute('aria-pressed', 'true');
    await expect(screen.picker).toHaveAccessibleName('Select Node: Managed by node groups');
    await expect(screen.picker).toBeDisabled();
    await expect(page.getByText('Advanced mode is enabled. Manage the nodes for each node group in Advanced Routing.')).toBeVisible();
    expect((await selection(bridge)).mode).toBe('advanced');
    await expect(advancedRouting).not.toHaveAttribute('aria-disabled', 'true');

    await page.getByRole('button', { name: 'Open Advanced Routing' }).click();
    await expect(advancedRouting).toHaveAttribute('aria-current', 'page');
    await page.getByTestId('nav-connect').click();

    await mode('Smart').click();
    await expect(mode('Smart')).toHaveAttribute('aria-pressed', 'true');
    await expect(advancedRouting).toHaveAttribute('aria-disabled', 'true');
    await expect(screen.picker).toBeEnabled();
    expect((await selection(bridge)).mode).toBe('smart');
  });

  test('picks a node with the mouse and with the keyboard', async ({ page, app, bridge }) => {
    const screen = await signInWithNodes(app, page);
    const nodes = (await selection(bridge)).nodes.map((node) => node.name);

    await openPicker(screen);
    await expect(screen.popup.getByText(`${nodes.length} nodes`)).toBeVisible();
    // The flag image stands for the name's leading flag emoji, which is not shown a second time.
    await expect(screen.row(LIVE_NODE).locator(`[title="${LIVE_NODE}"]`)).toHaveText(LIVE_NODE.replace(/^\S+ /, ''));
    await expect(screen.row(LIVE_NODE).locator('img')).toHaveCount(1);
    await screen.choose(LIVE_NODE).click();
    await expect(screen.popup).toBeHidden();
    await expect(screen.picker).toHaveAccessibleName(`Select Node: ${LIVE_NODE}`);
    expect((await selection(bridge)).selected).toBe(LIVE_NODE);

    // Down from the search field starts at the first row; up from the first wraps to the last.
    await openPicker(screen);
    await page.keyboard.press('ArrowDown');
    await expect(screen.choose(FIRST_NODE)).toBeFocused();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    const secondLast = nodes[nodes.length - 2];
    await expect(screen.choose(secondLast)).toBeFocused();
    await page.keyboard.press('Enter');
    await expect(screen.popup).toBeHidden();
    await expect(screen.picker).toHaveAccessibleName(`Select Node: ${secondLast}`);
    expect((await selection(bridge)).selected).toBe(secondLast);
  });

  test('drops a poll answer that arrives after the user picked a node', async ({ page, app, bridge }) => {
    const screen = await signInWithNodes(app, page);

    // The next poll is answered by the back end before the pick, but reaches the page after it.
    let deliver = () => {};
    const delivery = new Promise<void>((resolve) => (deliver = resolve));
    let answered = () => {};
    const stale = new Promise<void>((resolve) => (answered = resolve));
    await page.route('**/bridge/invoke/get_proxy_selection', async (route) => {
      const response = await route.fetch();
      answered();
      await delivery;
      await route.fulfill({ response });
    }, { times: 1 });
    await stale;

    await openPicker(screen);
    await screen.choose(LIVE_NODE).click();
    await expect(screen.picker).toHaveAccessibleName(`Select Node: ${LIVE_NODE}`);
    expect((await selection(bridge)).selected).toBe(LIVE_NODE);

    const delivered = page.waitForResponse('**/bridge/invoke/get_proxy_selection');
    deliver();
    await delivered;
    // Two frames for a late answer to be rendered, if it were applied.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await expect(screen.picker).toHaveAccessibleName(`Select Node: ${LIVE_NODE}`);
  });

  test('searches the node list by name, ignoring case', async ({ page, app }) => {
    const screen = await signInWithNodes(app, page);
    await openPicker(screen);

    await screen.search.fill('  iplc ');
    await expect.poll(() => rowNames(screen.rows)).toEqual(['🇹🇼 台湾 01 [IPLC] #x1.5: 专线', '🇯🇵 日本 02 [IPLC] #x1.5: 专线']);

    // The Latin letters of a country code find nothing, although every Hong Kong node shows its flag.
    await screen.search.fill('hk');
    await expect(screen.rows).toHaveCount(0);
    await expect(screen.popup.getByText('No matching nodes')).toBeVisible();

    await screen.search.fill('');
    await expect(screen.rows.first()).toBeVisible();
    await page.keyboard.press('Escape');
    await openPicker(screen);
    await expect(screen.search).toHaveValue('');
  });

  test('tests a node and shows its latency or its timeout', async ({ page, app }) => {
    const screen = await signInWithNodes(app, page);
    await openPicker(screen);

    for (const [node, badge] of [
      [LIVE_NODE, /^\d+ms$/],
      [DEAD_NODE, /^timeout$/],
    ] as const) {
      const row = screen.row(node);
      await expect(row.getByText('—')).toBeVisible();
      await row.getByRole('button', { name: `Test Delay: ${node}` }).click();
      await expect(row.getByRole('button', { name: `Test Delay: ${node}` })).toBeEnabled({ timeout: 15_000 });
      await expect(row.locator('[data-choose] > span').last()).toHaveText(badge);
    }
    // The test does not pick the node it sits beside.
    await expect(screen.popup).toBeVisible();
    await expect(screen.picker).not.toHaveAccessibleName(`Select Node: ${LIVE_NODE}`);
  });

  test('updates the node list, forgetting the latencies measured before', async ({ page, app, bridge, demo }) => {
    // The second sign-in finds the list fresh and downloads nothing, which leaves the update its download.
    await signInWithNodes(app, page);
    const screen = await signInWithNodes(app, page);
    const badge = (node: string) => screen.row(node).locator('[data-choose] > span').last();
    await openPicker(screen);
    await screen.row(LIVE_NODE).getByRole('button', { name: `Test Delay: ${LIVE_NODE}` }).click();
    await expect(badge(LIVE_NODE)).toHaveText(/^\d+ms$/);
    await page.keyboard.press('Escape');

    const reordered = [...DEMO_NODES].reverse();
    const served = await serveSubscription(reordered);
    try {
      await demo.changeAccount('active', { pcSub: served.url });
      await screen.updateButton.click();
      await expect(screen.notification('Node list updated')).toBeVisible({ timeout: 30_000 });
      await expect(screen.updateButton).toHaveText('Update node list');
      await openPicker(screen);
      await expect.poll(() => rowNames(screen.rows)).toEqual(reordered);
      // The core starts the reloaded nodes without history, and the screen kept nothing either.
      await expect(badge(LIVE_NODE)).toHaveText('—');
    } finally {
      served.server.close();
      await leaveDirectOnly(bridge);
    }
  });

  test('shows node names as plain text, cut short with the whole name at hand', async ({ page, app, bridge, demo }) => {
    const unusual = await serveSubscription(UNUSUAL_NAMES);
    try {
      await demo.changeAccount('active', { pcSub: unusual.url });
      await leaveDirectOnly(bridge);
      const screen = await signInWithNodes(app, page, UNUSUAL_NAMES[0]);
      await openPicker(screen);
      await expect.poll(() => rowNames(screen.rows)).toEqual(UNUSUAL_NAMES);
      for (const name of UNUSUAL_NAMES) {
        const title = screen.popup.locator(`[title="${name.replace(/"/g, '\\"')}"]`);
        await expect(title).toHaveText(name);
      }
      await expect(screen.popup.locator('b, img:not([src*="svg"])')).toHaveCount(0);
      const long = screen.popup.locator(`[title="${LONG_NAME}"]`);
      const { clientWidth, scrollWidth } = await long.evaluate((span) => ({
        clientWidth: span.clientWidth,
        scrollWidth: span.scrollWidth,
      }));
      expect(scrollWidth).toBeGreaterThan(clientWidth);
      await screen.choose(LONG_NAME).click();
      await expect(screen.picker).toHaveAccessibleName(`Select Node: ${LONG_NAME}`);
      await expect(screen.picker.locator(`[title="${LONG_NAME}"]`)).toBeVisible();
    } finally {
      unusual.server.close();
      await leaveDirectOnly(bridge);
    }
  });

  test('tells an account without a subscription that all traffic goes direct', async ({ page, app }) => {
    await app.signInAs('noSubscription');
    const screen = connectScreen(page);
    await expect(
      page.getByText(
        'No subscription is available. The core is running with an empty configuration and all traffic is direct. Renew your subscription or update the node list before connecting.',
      ),
    ).toBeVisible();
    await expect(screen.picker).toHaveAccessibleName('Select Node: Choose node...');
    await openPicker(screen);
    await expect(screen.popup.getByText('No nodes are currently available')).toBeVisible();
    await expect(screen.popup.getByText('0 nodes')).toBeVisible();
    await page.keyboard.press('Escape');

    await screen.connectButton.click();
    await expect(
      screen.notification(
        'No node list nodes are available. The core is running with a direct-only configuration; renew your node list or update the node list before connecting.',
      ),
    ).toBeVisible();
    await expect(screen.connectButton).toHaveAccessibleDescription('Disconnected');
  });
});

for (const look of LOOKS) {
  test(`the connect screen in the ${look.theme} theme in ${look.language}`, async ({ page, app, bridge }) => {
    test.setTimeout(120_000);
    await page.setViewportSize({ width: 1280, height: 800 });
    await startIn(page, look);
    const english = look.language === 'en-US';
    const byLanguage = (en: string, zh: string) => (english ? en : zh);

    await app.signInAs('noSubscription');
    await expect(page.getByText(byLanguage('No subscription is available.', '当前没有可用订阅'), { exact: false })).toBeVisible();
    await inspect(page, 'connect-direct-only', look);
    await bridge.invoke('logout');

    // A fresh back end has no download behind it to hold this one back.
    await app.restartBackend();
    await app.signInAs('active');
    const picker = page.getByRole('button', { name: new RegExp(`^${byLanguage('Select Node', '选择节点')}: `) });
    await expect(picker).toHaveAccessibleName(`${byLanguage('Select Node', '选择节点')}: ${FIRST_NODE}`, { timeout: 30_000 });
    await inspect(page, 'connect', look);

    await picker.click();
    const popup = page.getByRole('dialog');
    for (const node of [LIVE_NODE, DEAD_NODE]) {
      const latencyTest = popup.getByRole('button', { name: `${byLanguage('Test Delay', '测延迟')}: ${node}` });
      await latencyTest.click();
      await expect(latencyTest).toBeEnabled({ timeout: 15_000 });
    }
    await inspect(page, 'connect-node-picker', look, await serviceColours(page, bridge));
    await page.keyboard.press('Escape');

    const modes = page.getByRole('group', { name: byLanguage('Proxy Mode', '代理模式') });
    await modes.getByRole('button', { name: byLanguage('Advanced', '高级模式') }).click();
    await expect(page.getByRole('alertdialog')).toBeVisible();
    await inspect(page, 'connect-advanced-confirm', look);
    await page.getByRole('button', { name: byLanguage('Enable advanced mode', '启用高级模式') }).click();
    await expect(picker).toHaveAccessibleName(`${byLanguage('Select Node', '选择节点')}: ${byLanguage('Managed by node groups', '由节点组管理')}`);
    await page.getByRole('button', { name: byLanguage('Connect proxy', '连接代理') }).click();
    await expect(page.getByRole('button', { name: byLanguage('Disconnect proxy', '断开代理') })).toBeVisible();
    // The notifications' own colours are the frame's; the screen is scanned once they are gone.
    await expect(page.locator('[data-sonner-toast]')).toHaveCount(0, { timeout: 15_000 });
    await inspect(page, 'connect-connected-advanced', look);
  });
}

const LONG_NAME = `${'长'.repeat(20)}${'L'.repeat(280)}`;
const UNUSUAL_NAMES = [
  '<b>bold</b><img src=x onerror="document.title=1">',
  'שלום עולם مرحبا بالعالم',
  '🚀🔥 节点 🇯🇵 ✨',
  LONG_NAME,
  '{{programs}} {{error}}',
  'constructor',
];
