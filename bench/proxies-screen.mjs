// The advanced routing screen in the real Qt window (Chromium 102) with a large node list, measured
// through the web view's debugging port: the proxy list's answer until the screen shows the main
// group (on entry, and on refresh once every node has a history), each change of the order, and a
// latency test of the whole main group, during which no frame may take long. Prints one line per figure.
//
// Usage: flock /tmp/quorvel-ports.lock bench/proxies-screen.sh [NODES]   (release build by default)
import { DEFAULT_BINARY, summary, until, watchLargeAnswers, withSignedInWindow } from './window.mjs';

const NODES = Number(process.argv[2] ?? 10000);
const BINARY = process.env.QUORVEL_BIN ?? DEFAULT_BINARY;
const ENTRIES = 5;
const REFRESHES = 3;
const LONG_FRAME_MS = 100;
const BATCH_TIMEOUT_MS = 15 * 60_000;

// Playwright's role queries and its checks before a click need newer browser features than the web
// view has: elements are found by CSS and by their text, and clicked from the page.
function present(page, selector) {
  return until(selector, () => page.evaluate((css) => !!document.querySelector(css), selector));
}

async function clickCss(page, selector) {
  await present(page, selector);
  await page.evaluate((css) => document.querySelector(css).click(), selector);
}

function clickByText(page, selector, text) {
  return until(`${selector} "${text}"`, () =>
    page.evaluate(
      ({ selector, text }) => {
        const found = [...document.querySelectorAll(selector)].find((element) => element.textContent.trim().startsWith(text));
        found?.click();
        return !!found;
      },
      { selector, text },
    ),
  );
}

// The first frame in which the shown group's rows are drawn after `action` removed them or started a load.
async function timeShown(page, action, settledText) {
  await page.evaluate(() => {
    window.__benchAnswers.length = 0;
    window.__benchShown = undefined;
  });
  await action();
  await page.evaluate((text) => {
    const look = (now) => {
      const ready = document.querySelector('[role="tabpanel"] [data-row]') && !document.querySelector('main [aria-busy="true"]');
      if (ready && document.querySelector('[role="tabpanel"]')?.textContent?.includes(text)) window.__benchShown = now;
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, settledText);
  await until('the main group', () => page.evaluate(() => window.__benchShown !== undefined));
  const shownAfter = await page.evaluate(() => {
    const arrived = window.__benchAnswers.filter((at) => at <= window.__benchShown);
    return arrived.length === 0 ? NaN : window.__benchShown - arrived[arrived.length - 1];
  });
  if (!(shownAfter >= 0)) throw new Error('no proxy list answer was seen before the group showed; run again');
  return shownAfter;
}

// Radix opens the menu on a pointer press or a key, not on a click event.
async function openSortMenu(page) {
  await page.focus('[role="tabpanel"] button[aria-haspopup="menu"]');
  await page.keyboard.press('Enter');
  await present(page, '[role="menu"]');
}

// The click on a sort menu item until the first frame whose rows are in the new order.
async function timeSort(page, label) {
  await openSortMenu(page);
  return page.evaluate(async (name) => {
    const firstRows = () =>
      [...document.querySelectorAll('[role="tabpanel"] [data-row] span[title]')].slice(0, 8).map((span) => span.title).join('\n');
    const before = firstRows();
    const menuItem = [...document.querySelectorAll('[role="menuitemradio"]')].find((each) => each.textContent.startsWith(name));
    const started = performance.now();
    menuItem.click();
    for (let frame = 0; frame < 120; frame += 1) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if (firstRows() !== before) return performance.now() - started;
    }
    throw new Error(`sorting by ${name} changed no row`);
  }, label);
}

// Frame gaps and long tasks from now on, until `stopFrameWatch`.
function watchFrames() {
  window.__benchGaps = [];
  window.__benchLongTasks = [];
  window.__benchWatching = true;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__benchLongTasks.push(entry.duration);
  }).observe({ entryTypes: ['longtask'] });
  let last = performance.now();
  const frame = (now) => {
    window.__benchGaps.push(now - last);
    last = now;
    if (window.__benchWatching) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

await withSignedInWindow({ name: 'proxies', nodes: NODES, binary: BINARY }, async ({ page }) => {
  // Advanced mode through the connect screen, once the core runs the node list.
  await until('the first node list', () =>
    page.evaluate(() => /: .*\d/.test(document.querySelector('button[aria-haspopup="dialog"]')?.getAttribute('aria-label') ?? '')),
  );
  await clickByText(page, '[role="group"] button', 'Advanced');
  await clickByText(page, '[role="alertdialog"] button', 'Enable advanced mode');
  const nav = '[data-testid="nav-proxies"]';
  await until('advanced mode', () => page.evaluate((selector) => !document.querySelector(selector).hasAttribute('aria-disabled'), nav));
  await page.evaluate(watchLargeAnswers);

  const members = `${NODES + 2} nodes`;
  const entries = [];
  for (let entry = 0; entry < ENTRIES; entry += 1) {
    await clickCss(page, '[data-testid="nav-connect"]');
    await present(page, '#connect-mode-label');
    entries.push(await timeShown(page, () => clickCss(page, nav), members));
  }
  console.log(`${NODES} nodes: proxy list answer to the frame that shows the main group, on entry (${ENTRIES}×): ${summary(entries)}`);

  // The whole main group, ordered by delay so that every round re-sorts it.
  await openSortMenu(page);
  await clickByText(page, '[role="menuitemradio"]', 'Delay');
  await page.evaluate(watchFrames);
  const started = Date.now();
  await clickByText(page, '[role="tabpanel"] button', 'Test Delay');
  await until(
    'the end of the latency test',
    () => page.evaluate(() => document.querySelector('[data-sonner-toast]')?.textContent?.includes('Delay test complete')),
    BATCH_TIMEOUT_MS,
  );
  const seconds = (Date.now() - started) / 1000;
  const frames = await page.evaluate(() => {
    window.__benchWatching = false;
    return { gaps: window.__benchGaps, longTasks: window.__benchLongTasks };
  });
  const long = frames.gaps.filter((gap) => gap > LONG_FRAME_MS).length;
  const longest = frames.longTasks.length === 0 ? 0 : Math.max(...frames.longTasks);
  console.log(
    `${NODES} nodes: latency test of ${NODES + 2} members in ${seconds.toFixed(1)} s: ${frames.gaps.length} frames, frame ${summary(frames.gaps)}, ${long} over ${LONG_FRAME_MS} ms; ${frames.longTasks.length} long tasks, longest ${longest.toFixed(1)} ms`,
  );

  const sorts = [];
  for (const label of ['Name', 'Congestion', 'Delay', 'Name', 'Congestion', 'Delay']) sorts.push(await timeSort(page, label));
  console.log(`${NODES} nodes: sort menu choice to the frame in the new order (${sorts.length}×): ${summary(sorts)}`);

  const refreshes = [];
  const refresh = () => clickByText(page, 'main header button', 'Refresh');
  for (let round = 0; round < REFRESHES; round += 1) refreshes.push(await timeShown(page, refresh, members));
  console.log(`${NODES} nodes: proxy list answer to the redrawn group on refresh, every node with a history (${REFRESHES}×): ${summary(refreshes)}`);
});
