import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from 'sonner';
import { useAppConfig } from '../hooks/useAppConfig';
import { useBackendEvents } from '../hooks/useBackendEvents';
import { invoke } from '../lib/backend';
import { errorText } from '../lib/errors';
import { Switch } from './ui/Switch';

const CONNECTION_EVENTS = ['connection-changed'];
const MASKED = '••••••••';

interface ReceivedEvent {
  name: string;
  payload: unknown;
}

// The controller secret is a credential: it is never put on screen.
function displayValue(key: string, value: unknown): string {
  return key === 'secret' ? MASKED : JSON.stringify(value);
}

export function SnapshotCard() {
  const { t } = useTranslation();
  const { config, refresh } = useAppConfig();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [lastEvent, setLastEvent] = useState<ReceivedEvent | null>(null);

  useBackendEvents(CONNECTION_EVENTS, (name, payload) => setLastEvent({ name, payload }));

  const changeAutoConnect = async (enabled: boolean) => {
    setBusy(true);
    setFailure(null);
    try {
      await invoke('set_auto_connect', { enabled });
      toast.success(t('settings.settingUpdated'));
    } catch (error) {
      const text = errorText(error);
      setFailure(text);
      toast.error(text);
    } finally {
      setBusy(false);
      refresh();
    }
  };

  return (
    <section className="rounded-xl border border-border bg-card p-5 shadow-sm">
      <h2 className="mb-4 text-base font-semibold">{t('settings.snapshot')}</h2>

      <div className="mb-4 flex items-center justify-between gap-4 rounded-lg border border-border p-3">
        <div>
          <label htmlFor="auto-connect" className="text-sm font-medium">
            {t('settings.autoConnect')}
          </label>
          <p className="text-xs text-muted-foreground">{t('settings.autoConnectDesc')}</p>
        </div>
        <Switch
          id="auto-connect"
          data-testid="auto-connect"
          checked={config?.autoConnect === true}
          disabled={busy || config === null}
          onCheckedChange={changeAutoConnect}
        />
      </div>

      {failure && (
        <p role="alert" data-testid="command-error" className="mb-4 text-sm text-destructive">
          {failure}
        </p>
      )}

      <p data-testid="last-event" className="mb-4 text-xs text-muted-foreground">
        {t('settings.lastEvent')}:{' '}
        {lastEvent ? (
          <code className="text-foreground">
            {lastEvent.name} {JSON.stringify(lastEvent.payload)}
          </code>
        ) : (
          t('settings.noEvent')
        )}
      </p>

      <dl data-testid="snapshot" className="divide-y divide-border text-sm">
        {config &&
          Object.entries(config).map(([key, value]) => (
            <div key={key} data-testid={`snapshot-${key}`} className="grid grid-cols-[12rem_1fr] gap-3 py-1.5">
              <dt className="font-mono text-muted-foreground">{key}</dt>
              <dd className="break-all font-mono">{displayValue(key, value)}</dd>
            </div>
          ))}
      </dl>
    </section>
  );
}
