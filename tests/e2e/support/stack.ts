// Where the running back end and UI are, handed from the global setup to the tests through the environment.
export interface Stack {
  appUrl: string;
  bridgeUrl: string;
  bridgeToken: string;
  /** The back end's data directory, for tests that break a file under it. */
  dataDir: string;
}

const KEYS = {
  appUrl: 'QUORVEL_E2E_APP_URL',
  bridgeUrl: 'QUORVEL_E2E_BRIDGE_URL',
  bridgeToken: 'QUORVEL_E2E_BRIDGE_TOKEN',
  dataDir: 'QUORVEL_E2E_DATA_DIR',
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
  return {
    appUrl: read(KEYS.appUrl),
    bridgeUrl: read(KEYS.bridgeUrl),
    bridgeToken: read(KEYS.bridgeToken),
    dataDir: read(KEYS.dataDir),
  };
}
