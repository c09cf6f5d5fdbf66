import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../lib/errors';
import { notify } from '../../lib/notify';
import { useAppState } from '../../state/useAppState';
import { isTrafficDisplayEnabled, setAllowLan, setAutoConnect, setAutoLaunch, setKeepAlive, setTrafficDisplay } from './commands';
import { openRequests, reportedValues, shownValues, type SwitchId, type SwitchRequest, type SwitchRequests } from './switches';

const COMMANDS: Record<SwitchId, (enabled: boolean) => Promise<unknown>> = {
  autoConnect: setAutoConnect,
  allowLan: setAllowLan,
  autoLaunch: setAutoLaunch,
  keepAlive: setKeepAlive,
  trafficDisplay: setTrafficDisplay,
};

// Should the back end report another value than the one it accepted, the switch shows it after this.
const SETTLE_LIMIT_MS = 3000;

/**
 * The settings switches: their values, which are busy, and changing one. A switch is busy until its
 * command answers and keeps the new value until the poller reports it; the others stay usable.
 */
export function useSettingSwitches() {
  const { t } = useTranslation();
  const { state, refresh } = useAppState();
  // Shown on until the back end says otherwise: the display is on at every start.
  const [trafficDisplay, setTrafficDisplayShown] = useState(true);
  const [requests, setRequests] = useState<SwitchRequests>({});
  // Read synchronously, so a second click in the same frame is refused before any render.
  const running = useRef(new Set<SwitchId>());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const reported = reportedValues(state, trafficDisplay);
  const open = openRequests(requests, reported);
  if (open !== requests) setRequests(open);

  useEffect(() => {
    let current = true;
    isTrafficDisplayEnabled().then(
      (enabled) => {
        // A change the user started meanwhile knows better.
        if (current && typeof enabled === 'boolean' && !running.current.has('trafficDisplay')) setTrafficDisplayShown(enabled);
      },
      () => undefined,
    );
    const pending = timers.current;
    return () => {
      current = false;
      for (const timer of pending) clearTimeout(timer);
    };
  }, []);

  const close = (id: SwitchId, request: SwitchRequest) =>
    setRequests((now) => {
      if (now[id] !== request) return now;
      const rest = { ...now };
      delete rest[id];
      return rest;
    });

  const change = async (id: SwitchId, enabled: boolean) => {
    if (running.current.has(id)) return;
    running.current.add(id);
    const request: SwitchRequest = { value: enabled, settled: false };
    setRequests((now) => ({ ...now, [id]: request }));
    try {
      await COMMANDS[id](enabled);
      if (id === 'trafficDisplay') setTrafficDisplayShown(enabled);
      const settled: SwitchRequest = { value: enabled, settled: true };
      setRequests((now) => (now[id] === request ? { ...now, [id]: settled } : now));
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        close(id, settled);
      }, SETTLE_LIMIT_MS);
      timers.current.add(timer);
      notify.success(t('settings.settingUpdated'));
      refresh();
    } catch (failure) {
      close(id, request);
      notify.error(errorText(failure));
    } finally {
      running.current.delete(id);
    }
  };

  return {
    values: shownValues(reported, open),
    isBusy: (id: SwitchId) => open[id]?.settled === false,
    change: (id: SwitchId, enabled: boolean) => void change(id, enabled),
  };
}
