import { RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../components/ui/Button';
import { Card } from './Card';

/** The core card: whether the core runs, and restarting it. */
export function CoreCard({ running, restarting, onRestart }: { running: boolean; restarting: boolean; onRestart: () => void }) {
  const { t } = useTranslation();
  return (
    <Card title={t('dashboard.clashCore')} description={t('dashboard.mihomoSubprocess')}>
      <p className="flex items-center gap-2 text-sm">
        <span className="text-muted-foreground">{t('dashboard.status')}:</span>
        <span
          data-testid="core-status"
          className={`rounded-full px-2 py-0.5 text-xs font-medium ${running ? 'bg-accent text-white' : 'border border-border text-muted-foreground'}`}
        >
          {running ? t('dashboard.running') : t('dashboard.stopped')}
        </span>
      </p>
      <Button variant="outline" className="mt-4 w-full" disabled={restarting} onClick={onRestart}>
        <RefreshCw aria-hidden="true" className={`h-4 w-4 ${restarting ? 'motion-safe:animate-spin' : ''}`} />
        {t('dashboard.restart')}
      </Button>
    </Card>
  );
}
