// Where the running services are, handed from the global setup to the tests through the environment.
export interface Stack {
  appUrl: string;
  bridgeUrl: string;
  bridgeToken: string;
  /** The back end's data directory, for tests that break a file under it. */
  dataDir: string;
  demoUrl: string;
  /** The global setup's own endpoint for what only it can do, such as restarting the back end. */
  controlUrl: string;
}

const KEYS = {
  appUrl: 'QUORVEL_E2E_APP_URL',
  bridgeUrl: 'QUORVEL_E2E_BRIDGE_URL',
  bridgeToken: 'QUORVEL_E2E_BRIDGE_TOKEN',
  dataDir: 'QUORVEL_E2E_DATA_DIR',
  demoUrl: 'QUORVEL_E2E_DEMO_URL',
  controlUrl: 'QUORVEL_E2E_CONTROL_URL',
} as const;

export function publishStack(stack: Stack): void {
  for (const [field, key] of Object.entries(KEYS)) process.env[key] = stack[field as keyof Stack];
}

export function readStack(): Stack {
  const read = (key: string) => {
    const value = process.env[key];
    if (!value) throw new Error(`${key} is not set: run the tests through playwright.config.ts`);
    return value;
  };
  return Object.fromEntries(Object.entries(KEYS).map(([field, key]) => [field, read(key)])) as unknown as Stack;
}

/** Asks the global setup to stop the back end and start it again on the same port and data. */
export async function restartBackend(stack: Stack): Promise<void> {
  const response = await fetch(`${stack.controlUrl}/restart-backend`, { method: 'POST' });
  if (!response.ok) throw new Error(`restarting the back end failed: ${await response.text()}`);
}
