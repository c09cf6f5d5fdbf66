import type { Locator, Page, Route } from '@playwright/test';
import { DEMO_ACCOUNTS, DEMO_PASSWORD, expect, test, type App, type Bridge } from '../support/fixtures';
import { inspect, LOOKS, serviceColours, startIn, type Look } from '../support/inspect';
import { serveSubscription, type ServedGroup } from '../support/subscriptionServer';

// The selector groups of the demo service's subscription, in its order; "Proxy" is the main group.
// Its members: the url-test and fallback groups, then the twelve nodes.
const DEMO_GROUPS = ['Proxy', '🎬 Streaming', '🛑 AdBlock'];
const MAIN_GROUP = 'Proxy';
const MAIN_MEMBERS = 14;
const LIVE_NODE = '🇯🇵 日本 01';
const DEAD_NODE = '🇺🇸 美国 01';
const TEST_DELAY = '**/bridge/invoke/test_delay';

interface CoreEntry {
  type: string;
  now?: string;
  all?: string[];
}

const coreProxies = async (bridge: Bridge) =>
  (await bridge.invoke<{ proxies: Record<string, CoreEntry> }>('get_proxies')).proxies;

function proxiesScreen(page: Page) {
  const panel = page.getByRole('tabpanel');
  const rows = panel.getByRole('listitem');
  const row = (name: string) => rows.filter({ has: page.locator(`[title="${name.replace(/"/g, '\\"')}"]`) });
  return {
    heading: page.getByRole('heading', { level: 1 }),
    tabs: page.getByRole('tab'),
    tab: (name: string) => page.getByRole('tab', { name, exact: true }),
    panel,
    rows,
    row,
    choose: (name: string) => row(name).locator('[data-choose]'),
    badge: (name: string) => row(name).locator('[data-choose] > span').last(),
    search: panel.getByRole('searchbox', { name: 'Search nodes...' }),
    sortButton: panel.getByRole('button', { name: 'Sort' }),
    batchButton: panel.getByRole('button', { name: /^(Test Delay|Testing\.\.\.)$/ }),
    stopButton: panel.getByRole('button', { name: 'Stop test' }),
    refresh: page.getByRole('button', { name: 'Refresh' }),
    notification: (text: string) => page.locator('[data-sonner-toast]').filter({ hasText: text }),
  };
}

type Screen = ReturnType<typeof proxiesScreen>;

async function rowNames(rows: Locator): Promise<string[]> {
  return rows.locator('span[title]').evaluateAll((spans) => spans.map((span) => span.getAttribute('title') ?? ''));
}

/** Every row's badge text, in the order shown. */
async function rowBadges(rows: Locator): Promise<string[]> {
  return rows.locator('[data-choose] > span:last-child').allTextContents();
}

/**
 * A fresh back end, signed in as the active account, in advanced mode, with the advanced routing
 * screen open on its first group. A fresh back end has no download behind it, so the sign-in loads
 * the account's node list whenever the back end holds none.
 */
async function openAdvancedRouting(app: App, page: Page, bridge: Bridge, firstGroup = MAIN_GROUP): Promise<Screen> {
  await app.restartBackend();
  await app.signInAs('active');
  await expect.poll(async () => Object.keys(await coreProxies(bridge).catch(() => ({}))), { timeout: 30_000 }).toContain(firstGroup);
  await bridge.invoke('set_proxy_mode', { mode: 'advanced' });
  const nav = page.getByTestId('nav-proxies');
  await expect(nav).not.toHaveAttribute('aria-disabled', 'true');
  await nav.click();
  const screen = proxiesScreen(page);
  await expect(screen.tab(firstGroup)).toHaveAttribute('aria-selected', 'true');
  return screen;
}

/** Leaves the back end on the direct-only configuration, so the next sign-in downloads its list afresh. */
async function leaveDirectOnly(bridge: Bridge): Promise<void> {
  await bridge.invoke('discover_and_bootstrap');
  await bridge.invoke('login', { username: DEMO_ACCOUNTS.noSubscription, password: DEMO_PASSWORD });
}

/** Holds every latency test at the bridge until released, noting each node tested as it is asked for. */
async function holdLatencyTests(page: Page) {
  const held: Route[] = [];
  const sent: string[] = [];
  let holding = true;
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke/test_delay')) sent.push(request.postDataJSON().name);
  });
  await page.route(TEST_DELAY, async (route) => {
    if (holding) held.push(route);
    else await route.continue();
  });
  return {
    sent,
    hold() {
      holding = true;
    },
    async release() {
      holding = false;
      for (const route of held.splice(0)) await route.continue();
    },
  };
}

/** The names in the order the page's own collator gives them in English. */
const sortedInPage = (page: Page, names: string[]) =>
  page.evaluate((list) => [...list].sort(new Intl.Collator('en-US').compare), names);

/** Two frames, in which an answer that reached the page would have been drawn. */
const twoFrames = (page: Page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The mode outlives a sign-out; the next test starts where a new user would.
test.afterEach(async ({ bridge }) => {
  await bridge.invoke('set_proxy_mode', { mode: 'smart' }).catch(() => undefined);
});

test.describe('the advanced routing screen', () => {
  test('shows one tab per selector group, the main group first and GLOBAL left out, moving by arrow keys', async ({
    page,
    app,
    bridge,
    demo,
  }) => {
    const nodes = ['HK 01', 'HK 02', 'JP 01', 'JP 02', 'SG 01'];
    const groups: ServedGroup[] = [
      { name: 'Rules', type: 'select', members: ['DIRECT', 'REJECT'] },
      { name: 'Small', type: 'select', members: ['HK 01', 'JP 01'] },
      { name: 'Auto', type: 'url-test', members: nodes },
      { name: 'Main', type: 'select', members: ['Auto', ...nodes] },
    ];
    const served = await serveSubscription(nodes, groups);
    try {
      await demo.changeAccount('active', { pcSub: served.url });
      await leaveDirectOnly(bridge);
      const screen = await openAdvancedRouting(app, page, bridge, 'Main');
      expect(Object.keys(await coreProxies(bridge))).toContain('GLOBAL');
      await expect(screen.tabs).toHaveText(['Main', 'Rules', 'Small']);
      await expect(screen.heading).toHaveText('Advanced Routing');
      await expect(screen.panel.getByRole('heading', { level: 2 })).toHaveText('Main');
      await expect(screen.panel.getByText('6 nodes · current:')).toBeVisible();
      await expect.poll(() => rowNames(screen.rows)).toEqual(['Auto', ...nodes]);

      // Only the shown tab is in the Tab order; the arrows move along the tabs and wrap around.
      await expect(screen.tab('Main')).toHaveAttribute('tabindex', '0');
      await expect(screen.tab('Rules')).toHaveAttribute('tabindex', '-1');
      await screen.tab('Main').focus();
      for (const [key, shown] of [
        ['ArrowRight', 'Rules'],
        ['ArrowRight', 'Small'],
        ['ArrowRight', 'Main'],
        ['ArrowLeft', 'Small'],
        ['Home', 'Main'],
        ['End', 'Small'],
      ] as const) {
        await page.keyboard.press(key);
        await expect(screen.tab(shown)).toBeFocused();
        await expect(screen.tab(shown)).toHaveAttribute('aria-selected', 'true');
        await expect(screen.panel).toHaveAccessibleName(shown);
      }
      await expect.poll(() => rowNames(screen.rows)).toEqual(['HK 01', 'JP 01']);
    } finally {
      served.server.close();
      await leaveDirectOnly(bridge);
    }
  });

  test('keeps groups named by numbers in the configuration order, after the main group', async ({
    page,
    app,
    bridge,
    demo,
  }) => {
    const nodes = ['HK 01', 'JP 01'];
    const groups: ServedGroup[] = [
      { name: '2', type: 'select', members: ['DIRECT', 'REJECT'] },
      { name: 'Main', type: 'select', members: nodes },
      { name: '10', type: 'select', members: ['HK 01'] },
      { name: '1', type: 'select', members: ['DIRECT'] },
    ];
    const served = await serveSubscription(nodes, groups);
    try {
      await demo.changeAccount('active', { pcSub: served.url });
      await leaveDirectOnly(bridge);
      const screen = await openAdvancedRouting(app, page, bridge, 'Main');
      await expect(screen.tabs).toHaveText(['Main', '2', '10', '1']);
    } finally {
      served.server.close();
      await leaveDirectOnly(bridge);
    }
  });

  test('orders members by name, delay and congestion, with one search for every tab', async ({ page, app, bridge }) => {
    const screen = await openAdvancedRouting(app, page, bridge);
    // Latencies the core records reach the screen through the proxy list.
    for (const node of [LIVE_NODE, DEAD_NODE, '🇸🇬 新加坡 01', '🇬🇧 英国 01']) {
      // A dead node's test fails; the core records that as well.
      await bridge.invoke('test_delay', { name: node }).catch(() => undefined);
    }
    await screen.refresh.click();
    await expect(screen.badge(DEAD_NODE)).toHaveText('timeout');
    await expect(screen.badge(LIVE_NODE)).toHaveText(/^\d+ms$/);
    const core = (await coreProxies(bridge))[MAIN_GROUP].all ?? [];
    expect(core).toHaveLength(MAIN_MEMBERS);

    const sortBy = async (label: string) => {
      await screen.sortButton.click();
      const menu = page.getByRole('menu');
      await menu.getByRole('menuitemradio', { name: label }).click();
      await expect(menu).toBeHidden();
      await screen.sortButton.click();
      await expect(page.getByRole('menuitemradio', { checked: true })).toHaveText(`${label} ✓`);
      await page.keyboard.press('Escape');
    };

    // By name, the order starts out that way.
    const byName = await sortedInPage(page, core);
    await expect.poll(() => rowNames(screen.rows)).toEqual(byName);

    await sortBy('Delay');
    const shown = await rowNames(screen.rows);
    const badges = await rowBadges(screen.rows);
    const measured = badges.filter((badge) => /ms$/.test(badge)).map((badge) => Number.parseInt(badge, 10));
    expect(measured.length).toBeGreaterThanOrEqual(3);
    expect(measured).toEqual([...measured].sort((a, b) => a - b));
    expect(badges.slice(0, measured.length).every((badge) => /ms$/.test(badge))).toBe(true);
    // Untested and timed-out members follow in the core's order.
    expect(shown.slice(measured.length)).toEqual(core.filter((name) => !shown.slice(0, measured.length).includes(name)));

    await sortBy('Congestion');
    const online = await bridge.invoke<Record<string, { text: string }>>('fetch_online');
    const ranks: Record<string, number> = { 畅通: 0, 拥挤: 1, 爆满: 2, 维护: 3 };
    const rank = (name: string) => ranks[online[name]?.text] ?? 4;
    const byCongestion = core.map((name, index) => ({ name, index })).sort((a, b) => rank(a.name) - rank(b.name) || a.index - b.index);
    await expect.poll(() => rowNames(screen.rows)).toEqual(byCongestion.map(({ name }) => name));

    // The search stays when another tab is shown, and so does the order.
    await sortBy('Name');
    await screen.search.fill('  02 ');
    await expect.poll(() => rowNames(screen.rows)).toEqual(byName.filter((name) => name.includes('02')));
    await screen.tab('🎬 Streaming').click();
    await expect(screen.search).toHaveValue('  02 ');
    await screen.search.fill('no such node');
    await expect(screen.panel.getByText('No matching nodes')).toBeVisible();
  });

  test("switches a group's node by mouse and by keyboard, and the core takes it", async ({ page, app, bridge }) => {
    const screen = await openAdvancedRouting(app, page, bridge);
    const choices: unknown[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/invoke/select_proxy')) choices.push(request.postDataJSON());
    });

    await screen.choose(LIVE_NODE).click();
    await expect(screen.notification(`Switched to ${LIVE_NODE}`)).toBeVisible();
    await expect(screen.choose(LIVE_NODE)).toHaveAttribute('aria-current', 'true');
    await expect(screen.panel.getByText(`14 nodes · current:`)).toBeVisible();
    await expect(screen.panel.locator('p [title]')).toHaveText(LIVE_NODE);
    expect((await coreProxies(bridge))[MAIN_GROUP].now).toBe(LIVE_NODE);

    // Down from a row reaches the next one shown; Space chooses it.
    await screen.tab('🎬 Streaming').click();
    await expect(screen.panel).toHaveAccessibleName('🎬 Streaming');
    const shown = await rowNames(screen.rows);
    // A row whose next one is not the node chosen above, whose notification may still show.
    const from = shown.findIndex((name, index) => index + 1 < shown.length && shown[index + 1] !== LIVE_NODE);
    const next = shown[from + 1];
    await screen.choose(shown[from]).focus();
    await page.keyboard.press('ArrowDown');
    await expect(screen.choose(next)).toBeFocused();
    await page.keyboard.press('Space');
    await expect(screen.notification(`Switched to ${next}`)).toBeVisible();
    await expect(screen.choose(next)).toHaveAttribute('aria-current', 'true');
    await expect.poll(async () => (await coreProxies(bridge))['🎬 Streaming'].now).toBe(next);
    expect((await coreProxies(bridge))[MAIN_GROUP].now).toBe(LIVE_NODE);

    expect(choices).toEqual([
      { selector: MAIN_GROUP, proxy: LIVE_NODE, closeConnections: true },
      { selector: '🎬 Streaming', proxy: next, closeConnections: true },
    ]);
  });

  test('tests a whole group in rounds of ten, holding the other tests meanwhile', async ({ page, app, bridge }) => {
    const screen = await openAdvancedRouting(app, page, bridge);
    const latency = await holdLatencyTests(page);
    await expect(screen.badge(LIVE_NODE)).toHaveText('—');

    await screen.batchButton.click();
    await expect(screen.batchButton).toHaveText('Testing...');
    await expect(screen.batchButton).toBeDisabled();
    await expect(screen.row(LIVE_NODE).getByRole('button', { name: `Test Delay: ${LIVE_NODE}` })).toBeDisabled();
    await expect.poll(() => latency.sent.length).toBe(10);
    await twoFrames(page);
    expect(latency.sent).toHaveLength(10);
    // Rows stay choosable during the test.
    await expect(screen.choose(LIVE_NODE)).toBeEnabled();

    const core = (await coreProxies(bridge))[MAIN_GROUP].all ?? [];
    expect([...latency.sent].sort()).toEqual(core.slice(0, 10).sort());
    await latency.release();
    await expect(screen.notification(`Delay test complete: ${MAIN_GROUP}`)).toBeVisible({ timeout: 30_000 });
    expect([...latency.sent].sort()).toEqual([...core].sort());
    await expect(screen.batchButton).toHaveText('Test Delay');
    await expect(screen.batchButton).toBeEnabled();
    await expect(screen.badge(LIVE_NODE)).toHaveText(/^\d+ms$/);
    await expect(screen.badge(DEAD_NODE)).toHaveText('timeout');
  });

  test('a batch test that is stopped, or whose screen is left, applies nothing more and tests no further', async ({
    page,
    app,
    bridge,
  }) => {
    const screen = await openAdvancedRouting(app, page, bridge);
    const latency = await holdLatencyTests(page);

    await screen.batchButton.click();
    await expect.poll(() => latency.sent.length).toBe(10);
    await screen.stopButton.click();
    await expect(screen.batchButton).toHaveText('Test Delay');
    await expect(screen.stopButton).toBeHidden();
    await latency.release();
    await page.waitForTimeout(500);
    expect(latency.sent).toHaveLength(10);
    expect(new Set(await rowBadges(screen.rows))).toEqual(new Set(['—']));

    // Leaving the screen mid-test cancels it too.
    latency.hold();
    latency.sent.length = 0;
    await screen.tab('🎬 Streaming').click();
    await screen.batchButton.click();
    await expect.poll(() => latency.sent.length).toBeGreaterThan(0);
    const started = latency.sent.length;
    await page.getByTestId('nav-connect').click();
    await expect(page.getByRole('button', { name: /^(Connect|Disconnect) proxy$/ })).toBeVisible();
    await latency.release();
    await page.waitForTimeout(500);
    expect(latency.sent).toHaveLength(started);
  });

  test('a subscription update stops a batch test and loads the groups again', async ({ page, app, bridge }) => {
    // The second sign-in finds the list fresh and downloads nothing, which leaves the update its download.
    await openAdvancedRouting(app, page, bridge);
    const screen = await openAdvancedRouting(app, page, bridge);
    const latency = await holdLatencyTests(page);
    const loads: string[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/invoke/get_proxies')) loads.push(request.url());
    });

    await screen.batchButton.click();
    await expect.poll(() => latency.sent.length).toBe(10);
    await bridge.invoke('update_subscription', { force: true });
    await expect(screen.batchButton).toHaveText('Test Delay');
    await expect.poll(() => loads.length).toBeGreaterThan(0);
    await latency.release();
    await page.waitForTimeout(500);
    expect(latency.sent).toHaveLength(10);
    await expect(screen.tabs).toHaveText(DEMO_GROUPS);
    expect(new Set(await rowBadges(screen.rows))).toEqual(new Set(['—']));
    // No notification for a reload the user did not ask for.
    await expect(page.locator('[data-sonner-toast][data-type="error"]')).toHaveCount(0);
  });

  test('says there are no groups while the core is stopped, and refresh fills the tabs once it runs', async ({
    page,
    app,
    bridge,
  }) => {
    await openAdvancedRouting(app, page, bridge);
    await page.getByTestId('nav-connect').click();
    await bridge.invoke('stop_clash');
    await page.getByTestId('nav-proxies').click();
    const screen = proxiesScreen(page);
    await expect(page.getByRole('heading', { name: 'No node groups loaded' })).toBeVisible();
    await expect(page.getByText('Start the proxy or load a node list, then refresh')).toBeVisible();
    await expect(screen.tabs).toHaveCount(0);
    await expect(screen.refresh).toHaveCount(2);

    await bridge.invoke('start_clash');
    await screen.refresh.last().click();
    await expect(screen.tabs).toHaveText(DEMO_GROUPS);
    await expect(screen.refresh).toHaveCount(1);
  });
});

const LONG_NAME = `${'长'.repeat(20)}${'L'.repeat(280)}`;
const HOSTILE_NAMES = [
  '<b>bold</b><img src=x onerror="document.title=1">',
  'שלום עולם مرحبا بالعالم',
  '🚀🔥 节点 🇯🇵 ✨',
  LONG_NAME,
  '{{name}} {{programs}}',
  'constructor',
];
const LONG_GROUP = `${'组'.repeat(10)}${'G'.repeat(290)}`;
const HOSTILE_GROUPS: ServedGroup[] = [
  { name: '<i>Rules</i>', type: 'select', members: ['DIRECT', 'REJECT'] },
  { name: 'שלום 🚀 Small', type: 'select', members: HOSTILE_NAMES.slice(0, 2) },
  { name: LONG_GROUP, type: 'select', members: HOSTILE_NAMES },
];

/** Reloads the page in another look, back on the advanced routing screen. */
async function reloadIn(page: Page, look: Look): Promise<void> {
  // The look set last is the one the page starts in.
  await startIn(page, look);
  await page.reload();
  await page.getByTestId('nav-proxies').click();
}

test('the advanced routing screen in both themes and languages', async ({ page, app, bridge }) => {
  test.setTimeout(180_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startIn(page, LOOKS[0]);
  const screen = await openAdvancedRouting(app, page, bridge);
  await screen.batchButton.click();
  await expect(screen.notification(`Delay test complete: ${MAIN_GROUP}`)).toBeVisible({ timeout: 30_000 });
  const colours = await serviceColours(page, bridge);

  for (const look of LOOKS) {
    const english = look.language === 'en-US';
    await reloadIn(page, look);
    await expect(page.getByRole('tab').first()).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByRole('tabpanel').getByText(/\d+ms$/).first()).toBeVisible();
    await inspect(page, 'proxies', look, colours);

    await page.getByRole('tabpanel').getByRole('button', { name: english ? 'Sort' : '排序' }).click();
    await expect(page.getByRole('menu')).toBeVisible();
    await inspect(page, 'proxies-sort-menu', look, colours);
    await page.keyboard.press('Escape');

    // The test of a whole group, held at its first round.
    await page.route(TEST_DELAY, () => undefined);
    await page.getByRole('tabpanel').getByRole('button', { name: english ? 'Test Delay' : '测延迟', exact: true }).click();
    await expect(page.getByRole('progressbar', { name: english ? 'Testing...' : '测试中...' })).toBeVisible();
    await inspect(page, 'proxies-testing', look, colours);
    await page.unroute(TEST_DELAY);
  }

  await bridge.invoke('stop_clash');
  for (const look of LOOKS) {
    await reloadIn(page, look);
    await expect(page.getByRole('heading', { level: 2 })).toBeVisible();
    await inspect(page, 'proxies-no-groups', look);
  }
});

test('names of groups and nodes show as plain text, cut short with the whole name at hand', async ({
  page,
  app,
  bridge,
  demo,
}) => {
  test.setTimeout(120_000);
  await page.setViewportSize({ width: 1280, height: 800 });
  await startIn(page, LOOKS[0]);
  const served = await serveSubscription(HOSTILE_NAMES, HOSTILE_GROUPS);
  try {
    await demo.changeAccount('active', { pcSub: served.url });
    await leaveDirectOnly(bridge);
    const screen = await openAdvancedRouting(app, page, bridge, LONG_GROUP);
    await expect(screen.tabs).toHaveText([LONG_GROUP, '<i>Rules</i>', 'שלום 🚀 Small']);
    await expect.poll(() => rowNames(screen.rows)).toEqual(await sortedInPage(page, HOSTILE_NAMES));
    await expect(page.locator('main b, main i, main img:not([src*="svg"])')).toHaveCount(0);
    expect(await page.title()).toBe('Quorvel');

    for (const element of [screen.tab(LONG_GROUP), screen.panel.getByRole('heading', { level: 2 }), screen.row(LONG_NAME).locator('span[title]')]) {
      const { clientWidth, scrollWidth, title } = await element.evaluate((shown) => ({
        clientWidth: shown.clientWidth,
        scrollWidth: shown.scrollWidth,
        title: shown.getAttribute('title'),
      }));
      expect(scrollWidth, 'cut short').toBeGreaterThan(clientWidth);
      expect([LONG_GROUP, LONG_NAME]).toContain(title);
    }

    await screen.choose(LONG_NAME).click();
    await expect(screen.notification(`Switched to ${LONG_NAME}`)).toBeVisible();
    await screen.choose('{{name}} {{programs}}').click();
    await expect(screen.notification('Switched to {{name}} {{programs}}')).toBeVisible();
    await expect(screen.panel.locator('p [title]')).toHaveText('{{name}} {{programs}}');

    for (const look of LOOKS) {
      await reloadIn(page, look);
      await expect(screen.tab(LONG_GROUP)).toHaveAttribute('aria-selected', 'true');
      await inspect(page, 'proxies-unusual-names', look);
    }
  } finally {
    served.server.close();
    await leaveDirectOnly(bridge);
  }
});
