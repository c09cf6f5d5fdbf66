import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText } from '../../lib/errors';
import { notify } from '../../lib/notify';
import { useAppState } from '../../state/useAppState';
import { getClashConfig, getClashVersion, restartClash } from './commands';
import { listeningPorts, NO_VALUE, versionText } from './dashboardValues';
import { useTrafficReading } from './useTrafficReading';

/** The dashboard's state: the core, its ports and version, the live rates, and restarting the core. */
export function useDashboard() {
  const { t } = useTranslation();
  const { state: app, known, refresh } = useAppState();
  const [config, setConfig] = useState<unknown>(null);
  const [coreVersion, setCoreVersion] = useState(NO_VALUE);
  const [restarting, setRestarting] = useState(false);
  // Read synchronously, so a second click before the next render starts nothing.
  const restartRunning = useRef(false);
  const reading = useTrafficReading(app.running, app.secret);

  // A failed read keeps what was shown before.
  const loadCore = useCallback(() => {
    getClashConfig().then(
      (value) => value !== null && value !== undefined && setConfig(value),
      () => undefined,
    );
    getClashVersion().then(
      (value) => setCoreVersion(versionText(value)),
      () => undefined,
    );
  }, []);

  useEffect(loadCore, [app.running, loadCore]);

  const restart = async () => {
    if (restartRunning.current) return;
    restartRunning.current = true;
    setRestarting(true);
    try {
      await restartClash();
      notify.success(t('dashboard.coreRestarted'));
      refresh();
      loadCore();
    } catch (failure) {
      notify.error(errorText(failure));
    } finally {
      restartRunning.current = false;
      setRestarting(false);
    }
  };

  return {
    app,
    known,
    ports: listeningPorts(config),
    coreVersion,
    reading,
    restarting,
    restart: () => void restart(),
  };
}
