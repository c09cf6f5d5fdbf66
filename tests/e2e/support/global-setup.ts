import { randomBytes } from 'node:crypto';
import type { ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDemoService } from './demoService';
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

/** The headless back end with its dev bridge, which can be stopped and started again in place. */
class Backend {
  private process: ChildProcess | null = null;
  private starts = 0;

  constructor(
    private readonly binary: string,
    private readonly port: number,
    private readonly env: NodeJS.ProcessEnv,
    private readonly url: string,
    private readonly token: string,
  ) {}

  async start(): Promise<void> {
    this.starts += 1;
    const child = startLogged(this.binary, ['--headless', '--dev-bridge', String(this.port)], {
      env: this.env,
      logFile: join(LOG_DIR, this.starts === 1 ? 'backend.log' : `backend-${this.starts}.log`),
    });
    this.process = child;
    await waitUntil('the back end', child, () => bridgeAnswers(this.url, this.token), READY_TIMEOUT_MS);
  }

  async stop(): Promise<void> {
    if (this.process) await stop(this.process);
    this.process = null;
  }
}

/** Serves the tests' requests that only this process can carry out. */
async function startControl(backend: Backend): Promise<{ server: Server; url: string }> {
  let restarting = Promise.resolve();
  const server = createServer((request, response) => {
    if (request.method !== 'POST' || request.url !== '/restart-backend') {
      response.writeHead(404).end();
      return;
    }
    restarting = restarting.then(async () => {
      try {
        await backend.stop();
        await backend.start();
        response.writeHead(200).end();
      } catch (error) {
        response.writeHead(500).end((error as Error).message);
      }
    });
  });
  const port = await freePort();
  await new Promise<void>((resolve) => server.listen(port, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${port}` };
}

/**
 * Starts the demo service, the headless back end pointed at it with the stand-in core, and
 * `vite preview` in front of the back end's bridge; returns the teardown.
 */
export default async function globalSetup(): Promise<() => Promise<void>> {
  const backendBin = requiredEnv('QUORVEL_BIN', 'the built back-end executable (build/debug/bin/quorvel)');
  if (!existsSync(VITE)) throw new Error(`${VITE} is missing: install the UI's packages first (npm ci in ui/)`);

  await mkdir(LOG_DIR, { recursive: true });
  const workDir = await mkdtemp(join(tmpdir(), 'quorvel-e2e-'));
  const dataDir = join(workDir, 'data');
  await mkdir(dataDir);
  const children: ChildProcess[] = [];
  let backend: Backend | undefined;
  let control: Server | undefined;
  const teardown = async () => {
    control?.close();
    // The back end first: it still talks to the service while it shuts down.
    await backend?.stop();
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

    const serviceConfig = join(workDir, 'service.json');
    const demo = await startDemoService(serviceConfig, join(LOG_DIR, 'demo-service.log'));
    children.push(demo.process);

    const bridgePort = await freePort();
    const bridgeUrl = `http://127.0.0.1:${bridgePort}`;
    const bridgeToken = randomBytes(36).toString('base64url');
    backend = new Backend(
      backendBin,
      bridgePort,
      {
        ...process.env,
        QUORVEL_DATA_DIR: dataDir,
        QUORVEL_BRIDGE_TOKEN: bridgeToken,
        QUORVEL_SERVICE_CONFIG: serviceConfig,
        QUORVEL_SYSTEM_PROXY: 'none',
        // Start at login writes its autostart entry here, never into the user's own desktop session.
        XDG_CONFIG_HOME: join(workDir, 'config'),
      },
      bridgeUrl,
      bridgeToken,
    );
    await backend.start();
    const controlServer = await startControl(backend);
    control = controlServer.server;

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

    publishStack({ appUrl, bridgeUrl, bridgeToken, dataDir, demoUrl: demo.url, controlUrl: controlServer.url });
    return teardown;
  } catch (error) {
    await teardown();
    throw new Error(`${(error as Error).message} (logs in ${LOG_DIR})`);
  }
}
