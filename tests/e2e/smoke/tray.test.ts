import type { ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { expect, test } from '@playwright/test';
import { startLogged, stop, waitUntil } from '../support/processes';
import { binary, environment, exitStatus, windowMapped, xOutput } from './desktop';

// The tray in a real tray host: trayer, a small XEmbed system tray, takes the
// program's icon in as a desktop panel would, so the menu opens from a click.

const HOST_READY_MS = 15_000;
const ICON_MS = 45_000;
// Kept after the run for a person to look at.
const SCREENSHOT = resolve('../../build/screenshots/tray-menu.png');

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Size and absolute place from a line of `xwininfo -tree` ("22x22+0+0  +1257+1"). */
function boxOf(line: string): Box | null {
  const match = /(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)/.exec(line);
  if (!match) return null;
  const [width, height, x, y] = match.slice(1).map(Number);
  return { x, y, width, height };
}

function isProgramWindow(line: string): boolean {
  return line.includes('("quorvel" "quorvel")');
}

async function hostShown(): Promise<boolean> {
  return /Map State: IsViewable/.test(await xOutput('xwininfo', ['-name', 'panel', '-stats']));
}

/** The program's icon inside trayer's panel, once embedded there. */
async function embeddedIcon(): Promise<Box | null> {
  const tree = await xOutput('xwininfo', ['-name', 'panel', '-tree']);
  const line = tree.split('\n').find(isProgramWindow);
  return line ? boxOf(line) : null;
}

/** The open menu: the program's one shown top-level window that bypasses the window manager. */
async function openMenu(): Promise<Box | null> {
  const children = await xOutput('xwininfo', ['-root', '-children']);
  for (const line of children.split('\n').filter(isProgramWindow)) {
    const id = line.trim().split(' ')[0];
    const stats = await xOutput('xwininfo', ['-id', id, '-stats']);
    if (/Map State: IsViewable/.test(stats) && /Override Redirect State: yes/.test(stats)) return boxOf(line);
  }
  return null;
}

async function clickIcon(button: 'left' | 'right'): Promise<Box> {
  const icon = (await embeddedIcon())!;
  const x = String(icon.x + Math.floor(icon.width / 2));
  const y = String(icon.y + Math.floor(icon.height / 2));
  await xOutput('xdotool', ['mousemove', x, y, 'click', button === 'left' ? '1' : '3']);
  let menu: Box | null = null;
  await expect.poll(async () => (menu = await openMenu()) !== null).toBe(true);
  return menu!;
}

/** Chooses an entry with the keyboard, as the rows' places depend on the fonts. */
async function choose(...keys: string[]): Promise<void> {
  await xOutput('xdotool', ['key', ...keys, 'Return']);
}

test.describe('the tray', () => {
  test.describe.configure({ mode: 'serial' });

  let dataDir: string;
  let host: ChildProcess;
  let program: ChildProcess;

  test.beforeAll(async ({}, testInfo) => {
    dataDir = await mkdtemp(join(tmpdir(), 'quorvel-tray-'));
    host = startLogged('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '24'], {
      env: process.env,
      logFile: testInfo.outputPath('trayer.log'),
    });
    // The program looks for a tray host once, at start.
    await waitUntil('trayer', host, hostShown, HOST_READY_MS);
    program = startLogged(binary, ['--autostart'], {
      env: environment(dataDir),
      logFile: testInfo.outputPath('quorvel.log'),
    });
  });

  test.afterAll(async () => {
    if (program) await stop(program);
    if (host) await stop(host);
    if (dataDir) await rm(dataDir, { recursive: true, force: true });
  });

  test('the icon is embedded in the tray host', async () => {
    await waitUntil('the tray icon', program, async () => (await embeddedIcon()) !== null, ICON_MS);
    expect(await windowMapped()).toBe(false);
  });

  test('a click opens the menu, and its first entry brings the window back', async () => {
    const menu = await clickIcon('left');
    await mkdir(dirname(SCREENSHOT), { recursive: true });
    const area = `${menu.width + 60}x${menu.y + menu.height + 20}+${Math.max(0, menu.x - 40)}+0`;
    await xOutput('import', ['-window', 'root', '-crop', area, '+repage', SCREENSHOT]);

    await choose('Down');
    await expect.poll(windowMapped).toBe(true);
    expect(await openMenu()).toBeNull();
  });

  test('a right click opens it too, and its last entry quits', async () => {
    await clickIcon('right');
    await choose('Up');
    expect(await exitStatus(program)).toBe(0);
  });
});
