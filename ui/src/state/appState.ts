import type { AppConfigSnapshot, AppState, CoreConflict, ProxyMode } from './types';

export const DEFAULT_APP_STATE: AppState = {
  proxyMode: 'smart',
  running: false,
  systemProxy: false,
  autoLaunch: false,
  autoConnect: false,
  coreStarting: false,
  coreError: null,
  coreErrorId: 0,
  conflicts: [],
  allowLan: false,
  keepAlive: false,
  currentProfile: '',
  subscriptionAvailable: false,
  subscriptionUpdatedAt: null,
  secret: '',
};

const PROXY_MODES: readonly string[] = ['smart', 'global', 'advanced'];

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

function conflictsOf(value: unknown): CoreConflict[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is CoreConflict => typeof entry === 'object' && entry !== null);
}

export function isSnapshot(value: unknown): value is AppConfigSnapshot {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * What the window shows from the last usable answer of each poll; a value missing from all of
 * them keeps its default.
 */
export function deriveAppState(
  snapshot: AppConfigSnapshot | undefined,
  running: boolean | undefined,
  autoLaunch: boolean | undefined,
): AppState {
  if (!snapshot) {
    return { ...DEFAULT_APP_STATE, running: running ?? false, autoLaunch: autoLaunch ?? false };
  }
  const core = isSnapshot(snapshot.core) ? snapshot.core : {};
  const mode = snapshot.proxyMode;
  const updatedAt = snapshot.subscriptionUpdatedAt;
  return {
    proxyMode: typeof mode === 'string' && PROXY_MODES.includes(mode) ? (mode as ProxyMode) : 'smart',
    running: flag(core.ready, running ?? false),
    systemProxy: flag(snapshot.systemProxy, false),
    autoLaunch: autoLaunch ?? flag(snapshot.startWithSystem, false),
    autoConnect: flag(snapshot.autoConnect, false),
    coreStarting: flag(core.starting, false),
    coreError: typeof core.error === 'string' && core.error !== '' ? core.error : null,
    coreErrorId: typeof core.errorId === 'number' ? core.errorId : 0,
    conflicts: conflictsOf(core.conflicts),
    allowLan: flag(snapshot.allowLan, false),
    keepAlive: flag(snapshot.holdProxy, false),
    currentProfile: typeof snapshot.currentProfile === 'string' ? snapshot.currentProfile : '',
    subscriptionAvailable: flag(snapshot.subscriptionAvailable, false),
    subscriptionUpdatedAt: typeof updatedAt === 'number' ? updatedAt : null,
    secret: typeof snapshot.secret === 'string' ? snapshot.secret : '',
  };
}
