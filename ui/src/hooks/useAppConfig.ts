import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../lib/backend';
import { useBackendEvents } from './useBackendEvents';

export type AppConfig = Record<string, unknown>;

const REFRESH_INTERVAL_MS = 2000;
const REFRESH_EVENTS = ['proxy-mode-changed', 'mihomo-status', 'connection-changed', 'subscription-updated'];

/**
 * The settings snapshot of `get_app_config`, refreshed every 2 s and at once on state events.
 * Failed refreshes keep the last good snapshot.
 */
export function useAppConfig(): { config: AppConfig | null; refresh: () => void } {
  const [config, setConfig] = useState<AppConfig | null>(null);
  const latest = useRef(0);

  const refresh = useCallback(() => {
    latest.current += 1;
    const started = latest.current;
    invoke<unknown>('get_app_config').then(
      (value) => {
        // An older refresh that answers late must not overwrite a newer snapshot.
        if (started === latest.current && typeof value === 'object' && value !== null) setConfig(value as AppConfig);
      },
      () => undefined,
    );
  }, []);

  useEffect(() => {
    refresh();
    const timer = window.setInterval(refresh, REFRESH_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [refresh]);

  useBackendEvents(REFRESH_EVENTS, refresh);

  return { config, refresh };
}
