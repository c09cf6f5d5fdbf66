// The logs screen in the real Qt window (Chromium 102), measured through the web view's debugging
// port: the screen full at 1,000 entries while the stand-in core writes LINES lines a second with
// mixed levels, auto-scroll on. Prints the CPU share of one core taken by the web engine's renderer
// and by the client process over SECONDS, and the page's React commits a second meanwhile.
//
// Usage: flock /tmp/quorvel-ports.lock bench/logs-screen.sh [LINES] [SECONDS]   (release build by default)
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { tree } from './footprint-procs.mjs';
import { countCommits, until, withSignedInWindow } from './window.mjs';

const LINES = Number(process.argv[2] ?? 200);
const SECONDS = Number(process.argv[3] ?? 30);
const FULL = 1000;
const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());

// /proc/<pid>/stat: the command name in parentheses may hold spaces; the fields after it are fixed.
function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

// The renderers under the client, also those the zygote forks without a command line of their own.
const renderers = (client) => tree(client).filter(({ role }) => role === 'renderer').map(({ pid }) => pid);

const ticksOf = (pids) => pids.reduce((sum, pid) => sum + stat(pid).ticks, 0);

const entryCount = (page) =>
  page.evaluate(() => Number(document.querySelector('[role="listitem"][aria-setsize]')?.getAttribute('aria-setsize') ?? 0));

// The core inherits the client's environment.
await withSignedInWindow(
  { name: 'logs', clientEnv: { STANDIN_LOG_LINES_PER_SECOND: String(LINES) }, initScript: countCommits },
  async ({ page, client }) => {
    await until('the main view', () => page.evaluate(() => !!document.querySelector('[data-testid="nav-logs"]')));
    // Playwright's clicks need APIs that the window's Chromium 102 lacks.
    await page.evaluate(() => document.querySelector('[data-testid="nav-logs"]').click());
    await until(`${FULL} entries`, async () => (await entryCount(page)) === FULL);

    const pids = renderers(client.pid);
    if (pids.length === 0) throw new Error('no web engine renderer found below the client');
    const sample = async () => ({
      renderer: ticksOf(pids),
      client: ticksOf([client.pid]),
      commits: await page.evaluate(() => window.__benchCommits),
      at: Date.now(),
    });
    const before = await sample();
    await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
    const after = await sample();
    const elapsed = (after.at - before.at) / 1000;
    const share = (ticks) => `${((100 * ticks) / TICKS_PER_SECOND / elapsed).toFixed(1)}%`;

    console.log(`logs screen at ${await entryCount(page)} entries, core writing ${LINES} lines/s, over ${elapsed.toFixed(1)} s:`);
    console.log(`  web engine renderer CPU: ${share(after.renderer - before.renderer)} of one core`);
    console.log(`  client process CPU: ${share(after.client - before.client)} of one core`);
    console.log(`  React commits: ${((after.commits - before.commits) / elapsed).toFixed(1)} a second`);
  },
);
