import { useQuery } from '@tanstack/react-query';
import { Info } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { version } from '../../../package.json';
import { Logo } from '../../components/Logo';
import { useAppState } from '../../state/useAppState';
import { getClashVersion } from './commands';
import { SettingsCard } from './SettingsCard';

const NO_VERSION = '—';

async function coreVersion(): Promise<string> {
  const text = await getClashVersion();
  return typeof text === 'string' && text !== '' ? text : NO_VERSION;
}

/** What this is: the application, its version and the version of the running proxy core. */
export function AboutCard() {
  const { t } = useTranslation();
  const { state } = useAppState();
  // Asked again whenever the core starts; a stopped core has no version to tell.
  const core = useQuery({
    queryKey: ['settings', 'get_clash_version', state.running],
    queryFn: coreVersion,
    enabled: state.running,
    staleTime: Infinity,
  });
  const rows: Array<[string, string]> = [
    [t('about.appVersion'), version],
    [t('about.mihomoCore'), state.running ? (core.data ?? NO_VERSION) : NO_VERSION],
  ];
  return (
    <SettingsCard icon={Info} title={t('about.title')} testId="about-card">
      <div className="flex items-center gap-3">
        <Logo className="h-12 w-12 shrink-0" />
        <div className="min-w-0">
          <p className="font-semibold">{t('app.title')}</p>
          <p className="text-sm text-muted-foreground">{t('about.guiDesc')}</p>
        </div>
      </div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
        {rows.map(([term, value]) => (
          <div key={term} className="contents">
            <dt className="text-muted-foreground">{term}</dt>
            <dd className="min-w-0 break-words font-mono text-xs leading-5">{value}</dd>
          </div>
        ))}
      </dl>
    </SettingsCard>
  );
}
