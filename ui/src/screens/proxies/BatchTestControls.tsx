import { Square, Zap } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../components/Spinner';
import { Button } from '../../components/ui/Button';
import type { BatchProgress } from './useProxiesScreen';

/** Tests every member of the shown group; while its test runs, how far it is and a way to stop it. */
export function BatchTestControls({
  group,
  batch,
  onTest,
  onStop,
}: {
  group: string;
  batch: BatchProgress | null;
  onTest: () => void;
  onStop: () => void;
}) {
  const { t } = useTranslation();
  const running = batch !== null && batch.group === group;
  return (
    <div className="flex shrink-0 flex-col items-end gap-1.5">
      <div className="flex items-center gap-2">
        {running && (
          <Button variant="outline" className="h-9 px-3" onClick={onStop}>
            <Square aria-hidden="true" className="h-3.5 w-3.5" />
            {t('proxies.stopTest')}
          </Button>
        )}
        <Button className="h-9 px-3" disabled={batch !== null} onClick={onTest}>
          {running ? <Spinner /> : <Zap aria-hidden="true" className="h-4 w-4" />}
          {running ? t('proxies.testing') : t('proxies.testDelay')}
        </Button>
      </div>
      {running && (
        <div className="flex items-center gap-2 text-xs tabular-nums text-muted-foreground">
          <span aria-hidden="true">
            {batch.tested} / {batch.total}
          </span>
          <div
            role="progressbar"
            aria-label={t('proxies.testing')}
            aria-valuemin={0}
            aria-valuemax={batch.total}
            aria-valuenow={batch.tested}
            className="h-1.5 w-28 overflow-hidden rounded-full bg-muted"
          >
            <div
              className="h-full rounded-full bg-primary transition-[width]"
              style={{ width: `${batch.total === 0 ? 0 : (100 * batch.tested) / batch.total}%` }}
            />
          </div>
        </div>
      )}
    </div>
  );
}
