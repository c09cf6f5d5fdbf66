import { execFile, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

// The real program on the virtual display, and what the X server can tell about it.

export const binary = resolve(process.env.QUORVEL_BIN ?? '../../build/debug/bin/quorvel');

export function environment(dataDir: string, debuggingPort?: number): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    // The web engine's own sandbox cannot start as root.
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu',
    QUORVEL_DATA_DIR: dataDir,
    QUORVEL_SYSTEM_PROXY: 'none',
  };
  delete env.QTWEBENGINE_REMOTE_DEBUGGING;
  if (debuggingPort !== undefined) env.QTWEBENGINE_REMOTE_DEBUGGING = `127.0.0.1:${debuggingPort}`;
  return env;
}

export async function exitStatus(child: ChildProcess): Promise<number | NodeJS.Signals | null> {
  if (child.exitCode === null && child.signalCode === null) await once(child, 'exit');
  return child.exitCode ?? child.signalCode;
}

/** The output of an X utility; empty when it fails (for example, no such window yet). */
export async function xOutput(program: string, args: string[]): Promise<string> {
  const { stdout } = await promisify(execFile)(program, args).catch(() => ({ stdout: '' }));
  return stdout;
}

/** The text on the display's clipboard, as another program pasting it would get it. */
export function clipboardText(): Promise<string> {
  return xOutput('xclip', ['-selection', 'clipboard', '-o']);
}

export interface XWindow {
  mapped: boolean;
  size: string;
  minimumSize: string;
}

/**
 * The main window as the X server sees it. The page cannot tell: an attached
 * debugger keeps it "visible" whether the window is shown or not.
 */
export async function mainWindow(): Promise<XWindow> {
  // A window never shown has no X window yet, and xwininfo fails to find it.
  const stdout = await xOutput('xwininfo', ['-name', 'Quorvel', '-stats', '-size']);
  const field = (pattern: RegExp) => pattern.exec(stdout)?.slice(1).join('x') ?? 'absent';
  return {
    mapped: /Map State: IsViewable/.test(stdout),
    size: field(/Width: (\d+)\s+Height: (\d+)/),
    minimumSize: field(/minimum size: (\d+) by (\d+)/),
  };
}

export async function windowMapped(): Promise<boolean> {
  return (await mainWindow()).mapped;
}

/** Asks the main window to close, as its close button does; with a tray host it hides to the tray. */
export async function pressCloseButton(): Promise<void> {
  const info = await xOutput('xwininfo', ['-name', 'Quorvel', '-int']);
  const id = /Window id: (\d+)/.exec(info)?.[1];
  if (id === undefined) throw new Error('the main window is not there to close');
  await promisify(execFile)('python3', [fileURLToPath(new URL('close-window.py', import.meta.url)), id]);
}
