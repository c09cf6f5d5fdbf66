import { AppWindow, Network, RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { UpdatePanel } from '../../components/update/UpdatePanel';
import { useUpdates } from '../../state/updateContext';
import { AboutCard } from './AboutCard';
import { SettingsCard } from './SettingsCard';
import { SwitchRow } from './SwitchRow';
import { showsTrafficDisplay, type SwitchId } from './switches';
import { useSettingSwitches } from './useSettingSwitches';

/** Preferences of the application and its connection, updates, and what version this is. */
export function SettingsScreen() {
  const { t } = useTranslation();
  const { state: updates } = useUpdates();
  const switches = useSettingSwitches();
  const row = (id: SwitchId, label: string, description: string) => (
    <SwitchRow
      testId={`setting-${id}`}
      label={label}
      description={description}
      checked={switches.values[id]}
      busy={switches.isBusy(id)}
      onChange={(enabled) => switches.change(id, enabled)}
    />
  );

  return (
    <section aria-labelledby="settings-title" className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-6 py-8">
      <header>
        <h1 id="settings-title" className="text-xl font-semibold">
          {t('settings.title')}
        </h1>
        <p className="text-sm text-muted-foreground">{t('settings.subtitle')}</p>
      </header>
      <SettingsCard icon={Network} title={t('settings.proxyNetwork')} description={t('settings.proxyNetworkDesc')}>
        <div className="divide-y divide-border">
          {row('autoConnect', t('settings.autoConnect'), t('settings.autoConnectDesc'))}
          {row('allowLan', t('settings.allowLan'), t('settings.allowLanDesc'))}
        </div>
      </SettingsCard>
      <SettingsCard icon={AppWindow} title={t('settings.appBehavior')} description={t('settings.appBehaviorDesc')}>
        <div className="divide-y divide-border">
          {row('autoLaunch', t('settings.autoLaunch'), t('settings.autoLaunchDesc'))}
          {row('keepAlive', t('settings.keepAlive'), t('settings.keepAliveDesc'))}
          {showsTrafficDisplay(updates.platform) &&
            row('trafficDisplay', t('settings.trafficDisplay'), t('settings.trafficDisplayDesc'))}
        </div>
      </SettingsCard>
      <SettingsCard icon={RefreshCw} title={t('settings.appUpdates')} testId="settings-updates">
        <UpdatePanel withCheckButton />
      </SettingsCard>
      <AboutCard />
    </section>
  );
}
