// The connect screen in the real Qt window (Chromium 102) with a large node list, measured through
// the web view's debugging port: the selection's first answer until the screen shows it, opening
// the node list, each search keystroke, scrolling the whole list, and the polls whose answer did
// not change (which should commit nothing). Prints one line per figure.
//
// Usage: flock /tmp/quorvel-ports.lock bench/connect-screen.sh [NODES]   (release build by default)
import { countCommits, DEFAULT_BINARY, summary, until, watchLargeAnswers, withSignedInWindow } from './window.mjs';

const NODES = Number(process.argv[2] ?? 10000);
const BINARY = process.env.QUORVEL_BIN ?? DEFAULT_BINARY;
const QUIET_POLLS = 3;
const POLL_MS = 5000;

// Notes the first frame in which the node picker names a node.
function watchShownNode(trigger) {
  const look = (now) => {
    if (/: .*\d/.test(document.querySelector(trigger)?.getAttribute('aria-label') ?? '')) window.__benchShown = now;
    else requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

await withSignedInWindow({ name: 'connect', nodes: NODES, binary: BINARY, initScript: countCommits }, async ({ page }) => {
  const trigger = 'button[aria-haspopup="dialog"]';
  const shownNode = () => page.evaluate((selector) => /: .*\d/.test(document.querySelector(selector)?.getAttribute('aria-label') ?? ''), trigger);
  await until('the first node list', shownNode);

  // The selection's answer until the screen shows it, on a fresh page over the running back end.
  await page.reload();
  await until('the page', () => page.evaluate(() => typeof window.qt?.webChannelTransport?.onmessage === 'function'));
  // The selection's answer, as its value opens in the web channel's message; the nodes' states come too.
  await page.evaluate(watchLargeAnswers, '"{\\"mode\\":');
  await page.evaluate(watchShownNode, trigger);
  await until('the node list after the reload', () => page.evaluate(() => window.__benchShown !== undefined));
  const firstShown = await page.evaluate(() => window.__benchShown - window.__benchAnswers[0]);
  if (!(firstShown >= 0)) throw new Error('the first selection answer arrived before it could be timed; run again');
  console.log(`${NODES} nodes: selection answer to the frame that shows it: ${firstShown.toFixed(1)} ms`);

  // Opening the list: the click until its rows are painted.
  const opened = await page.evaluate(async (selector) => {
    const started = performance.now();
    document.querySelector(selector).click();
    while (!document.querySelector('[role="dialog"] [data-row]')) await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return performance.now() - started;
  }, trigger);
  console.log(`${NODES} nodes: opening the node list: ${opened.toFixed(1)} ms`);

  // Unchanged polls: none of them may commit anything while the list is open.
  const quiet = await page.evaluate(
    async ({ polls, pollMs }) => {
      const answers = window.__benchAnswers.length;
      const commits = window.__benchCommits;
      await new Promise((resolve) => setTimeout(resolve, polls * pollMs + 500));
      return { answers: window.__benchAnswers.length - answers, commits: window.__benchCommits - commits };
    },
    { polls: QUIET_POLLS, pollMs: POLL_MS },
  );
  console.log(`${NODES} nodes: ${quiet.answers} unchanged poll answers, ${quiet.commits} React commits meanwhile`);

  // Each search keystroke: the key until the filtered list is painted.
  const keystrokes = [];
  for (const key of [...'iplc 1', ...Array(6).fill('Backspace'), ...'02', 'Backspace', 'Backspace']) {
    await page.evaluate(() => {
      const input = document.querySelector('[role="dialog"] input[type="search"]');
      window.__benchKey = new Promise((resolve) =>
        input.addEventListener('input', (event) => resolve(event.timeStamp), { once: true, capture: true }),
      );
    });
    await page.keyboard.press(key);
    keystrokes.push(
      await page.evaluate(async () => {
        const typed = await window.__benchKey;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return performance.now() - typed;
      }),
    );
  }
  console.log(`${NODES} nodes: search keystroke to painted list (${keystrokes.length} keys): ${summary(keystrokes)}`);

  // Scrolling the whole list, a screenful per frame.
  const frames = await page.evaluate(async () => {
    const list = document.querySelector('[role="dialog"] [data-row]').closest('.overflow-y-auto');
    const intervals = [];
    let last = await new Promise((resolve) => requestAnimationFrame(resolve));
    while (list.scrollTop + list.clientHeight < list.scrollHeight - 1) {
      list.scrollTop += list.clientHeight;
      const now = await new Promise((resolve) => requestAnimationFrame(resolve));
      intervals.push(now - last);
      last = now;
    }
    return intervals;
  });
  const fps = (1000 * frames.length) / frames.reduce((sum, each) => sum + each, 0);
  console.log(
    `${NODES} nodes: scrolling the whole list in ${frames.length} frames: ${fps.toFixed(1)} fps, frame ${summary(frames)}`,
  );
});
