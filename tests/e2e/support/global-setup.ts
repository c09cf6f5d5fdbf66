import { randomBytes } from 'node:crypto';
import type { ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, runToEnd, startLogged, stop, waitUntil } from './processes';
import { publishStack } from './stack';

const UI_DIR = fileURLToPath(new URL('../../../ui', import.meta.url));
// Kept after the run (and ignored by git) so a failure can be read.
const LOG_DIR = fileURLToPath(new URL('../logs', import.meta.url));
const VITE = join(UI_DIR, 'node_modules', 'vite', 'bin', 'vite.js');
const READY_TIMEOUT_MS = 30_000;

function requiredEnv(name: string, meaning: string): string {
  const value = process.env[name];
  if (!value) throw new Error(`set ${name} to ${meaning}`);
  return value;
}

async function bridgeAnswers(bridgeUrl: string, token: string): Promise<boolean> {
  const response = await fetch(`${bridgeUrl}/invoke/get_app_config`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: '{}',
  });
  const body = (await response.json()) as { ok?: unknown };
  return body.ok === true;
}

async function pageServed(appUrl: string): Promise<boolean> {
  return (await fetch(appUrl)).ok;
}

/** Starts the headless back end with its dev bridge and `vite preview` in front of it; returns the teardown. */
export default async function globalSetup(): Promise<() => Promise<void>> {
  const backendBin = requiredEnv('QUORVEL_BIN', 'the built back-end executable (build/debug/bin/quorvel)');
  if (!existsSync(VITE)) throw new Error(`${VITE} is missing: install the UI's packages first (npm ci in ui/)`);

  await mkdir(LOG_DIR, { recursive: true });
  const workDir = await mkdtemp(join(tmpdir(), 'quorvel-e2e-'));
  const dataDir = join(workDir, 'data');
  await mkdir(dataDir);
  const children: ChildProcess[] = [];
  const teardown = async () => {
    await Promise.all(children.map(stop));
    await rm(workDir, { recursive: true, force: true });
  };

  try {
    let dist = process.env.QUORVEL_UI_DIST;
    if (!dist) {
      dist = join(workDir, 'dist');
      await runToEnd('npm', ['run', 'build', '--', '--outDir', dist, '--emptyOutDir'], {
        cwd: UI_DIR,
        logFile: join(LOG_DIR, 'ui-build.log'),
      });
    }

    const bridgePort = await freePort();
    const bridgeUrl = `http://127.0.0.1:${bridgePort}`;
    const bridgeToken = randomBytes(36).toString('base64url');
    const backend = startLogged(backendBin, ['--headless', '--dev-bridge', String(bridgePort)], {
      env: {
        ...process.env,
        QUORVEL_DATA_DIR: dataDir,
        QUORVEL_BRIDGE_TOKEN: bridgeToken,
        QUORVEL_SYSTEM_PROXY: 'none',
      },
      logFile: join(LOG_DIR, 'backend.log'),
    });
    children.push(backend);
    await waitUntil('the back end', backend, () => bridgeAnswers(bridgeUrl, bridgeToken), READY_TIMEOUT_MS);

    const appPort = await freePort();
    const appUrl = `http://127.0.0.1:${appPort}/`;
    const preview = startLogged(
      process.execPath,
      [VITE, 'preview', '--outDir', dist, '--host', '127.0.0.1', '--port', String(appPort), '--strictPort'],
      {
        cwd: UI_DIR,
        env: { ...process.env, QUORVEL_BRIDGE_URL: bridgeUrl, QUORVEL_BRIDGE_TOKEN: bridgeToken },
        logFile: join(LOG_DIR, 'preview.log'),
      },
    );
    children.push(preview);
    await waitUntil('vite preview', preview, () => pageServed(appUrl), READY_TIMEOUT_MS);

    publishStack({ appUrl, bridgeUrl, bridgeToken, dataDir });
    return teardown;
  } catch (error) {
    await teardown();
    throw new Error(`${(error as Error).message} (logs in ${LOG_DIR})`);
  }
}
