import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { getAppConfig, isAutoLaunchEnabled, isRunning } from '../lib/commands';
import { deriveAppState, isSnapshot } from './appState';
import type { AppConfigSnapshot, AppState } from './types';
import { useEventRefresh } from './useEventRefresh';

const POLL_MS = 2000;
const REFRESH_EVENTS = ['proxy-mode-changed', 'mihomo-status', 'connection-changed', 'subscription-updated'];
const APP_STATE_KEYS = [['get_app_config'], ['is_running'], ['is_auto_launch_enabled']];

class UnusableAnswer extends Error {}

// An unusable answer fails the poll, which keeps the last usable one.
async function usableBoolean(call: () => Promise<unknown>): Promise<boolean> {
  const value = await call();
  if (typeof value !== 'boolean') throw new UnusableAnswer('not a boolean');
  return value;
}

async function usableSnapshot(): Promise<AppConfigSnapshot> {
  const value = await getAppConfig();
  if (!isSnapshot(value) || Object.keys(value).length === 0) throw new UnusableAnswer('empty settings snapshot');
  return value;
}

/**
 * The back end's state as the window shows it, polled every 2 s and at once on state events;
 * `known` once a settings snapshot has arrived.
 */
export function useAppState(): { state: AppState; known: boolean; refresh: () => void } {
  const client = useQueryClient();
  const snapshot = useQuery({ queryKey: APP_STATE_KEYS[0], queryFn: usableSnapshot, refetchInterval: POLL_MS });
  const running = useQuery({
    queryKey: APP_STATE_KEYS[1],
    queryFn: () => usableBoolean(isRunning),
    refetchInterval: POLL_MS,
  });
  const autoLaunch = useQuery({
    queryKey: APP_STATE_KEYS[2],
    queryFn: () => usableBoolean(isAutoLaunchEnabled),
    refetchInterval: POLL_MS,
  });
  useEventRefresh(REFRESH_EVENTS, APP_STATE_KEYS);

  const state = useMemo(
    () => deriveAppState(snapshot.data, running.data, autoLaunch.data),
    [snapshot.data, running.data, autoLaunch.data],
  );
  const refresh = useCallback(() => {
    for (const queryKey of APP_STATE_KEYS) void client.invalidateQueries({ queryKey });
  }, [client]);
  return { state, known: snapshot.data !== undefined, refresh };
}
