import { useTranslation } from 'react-i18next';
import { version } from '../../../package.json';
import { Logo } from '../../components/Logo';
import { Card, Value } from './Card';

/** The about card: the application's and the core's versions. */
export function AboutCard({ coreVersion, className }: { coreVersion: string; className?: string }) {
  const { t } = useTranslation();
  return (
    <Card title={t('about.title')} description={t('about.guiDesc')} className={className}>
      <div className="flex items-center gap-4">
        <Logo className="h-12 w-12 shrink-0" />
        <dl className="grid min-w-0 flex-1 grid-cols-2 gap-4">
          <Value label={t('about.appVersion')} value={version} mono />
          <Value label={t('about.mihomoCore')} value={coreVersion} mono />
        </dl>
      </div>
    </Card>
  );
}
