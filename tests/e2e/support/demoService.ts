import type { ChildProcess } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startLogged, waitForOutput } from './processes';

const SERVER = fileURLToPath(new URL('../../../tools/demo-service/server.mjs', import.meta.url));
const START_TIMEOUT_MS = 15_000;

/** Every demo account signs in with this password. */
export const DEMO_PASSWORD = 'quorvel-demo';

export const DEMO_ACCOUNTS = {
  active: 'demo@quorvel.test',
  expired: 'expired@quorvel.test',
  noSubscription: 'nosub@quorvel.test',
  disabled: 'disabled@quorvel.test',
} as const;

export type DemoAccount = keyof typeof DEMO_ACCOUNTS;

/** This release's version code (3.0.10), as the client sends it to pc-update. */
export const CLIENT_VERSION_CODE = 30010;

// Every test starts without the service's one-off alert and update offer, whose dialogs would cover
// the window; the tests of those dialogs switch them on.
const QUIET_CONTENT = ['--alert', 'hidden', '--latest-version', String(CLIENT_VERSION_CODE)];

/** Starts the demo service on a free port; `clientConfig` receives the file the back end reads. */
export async function startDemoService(
  clientConfig: string,
  logFile: string,
): Promise<{ process: ChildProcess; url: string }> {
  const args = [SERVER, '--port', '0', '--write-client-config', clientConfig, ...QUIET_CONTENT];
  const child = startLogged(process.execPath, args, { env: process.env, logFile });
  const [, url] = await waitForOutput(child, /demo service listening on (http:\/\/\S+)/, 'the demo service', START_TIMEOUT_MS);
  return { process: child, url };
}

export type Fault =
  | { answer: 'normal'; delayMs?: number }
  | { answer: 'status'; status?: number; delayMs?: number }
  | { answer: 'undecodable' | 'not-json'; delayMs?: number }
  | { answer: 'code'; code: number; info?: string; delayMs?: number }
  | { answer: 'envelope'; body: unknown; delayMs?: number };

/** The demo service's admin switches. */
export class DemoService {
  constructor(readonly url: string) {}

  private async admin(route: string, body: unknown = {}): Promise<void> {
    const response = await fetch(`${this.url}/__admin/${route}`, { method: 'POST', body: JSON.stringify(body) });
    if (!response.ok) throw new Error(`demo service refused ${route}: ${response.status} ${await response.text()}`);
  }

  fault(endpoint: string, fault: Fault): Promise<void> {
    return this.admin(`faults/${endpoint}`, fault);
  }

  changeAccount(
    account: DemoAccount,
    changes: { expiresInDays?: number; classExpire?: string; pcSub?: string; disabled?: boolean },
  ): Promise<void> {
    return this.admin(`accounts/${DEMO_ACCOUNTS[account]}`, changes);
  }

  /** Whether pc-alert asks to be shown, and the version pc-update offers; `reset` makes both quiet again. */
  content(changes: { alert?: 'shown' | 'hidden'; latestVersion?: number }): Promise<void> {
    return this.admin('content', changes);
  }

  /** Makes the endpoint answer success with `data` in place of its own content. */
  serve(endpoint: string, data: unknown): Promise<void> {
    return this.fault(endpoint, { answer: 'envelope', body: { code: 200, info: 'ok', data } });
  }

  expireSessions(): Promise<void> {
    return this.admin('sessions/expire');
  }

  reset(): Promise<void> {
    return this.admin('reset');
  }
}
