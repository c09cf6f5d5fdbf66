import { ArrowRight, Info, RefreshCw, TriangleAlert } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../components/Spinner';
import { Button } from '../../components/ui/Button';
import { errorText } from '../../lib/errors';

function ErrorLine({ text }: { text: string }) {
  return <p className="break-words text-xs text-destructive-text">{text}</p>;
}

/** What the screen says about the core, the subscription, the node list and advanced mode. */
export function ConnectNotices({
  running,
  coreStarting,
  coreError,
  subscriptionAvailable,
  loading,
  loadError,
  advanced,
  busy,
  restarting,
  onRetryCore,
  onOpenProxies,
}: {
  running: boolean;
  coreStarting: boolean;
  coreError: string | null;
  subscriptionAvailable: boolean;
  loading: boolean;
  loadError: string | null;
  advanced: boolean;
  busy: boolean;
  restarting: boolean;
  onRetryCore: () => void;
  onOpenProxies: (() => void) | null;
}) {
  const { t } = useTranslation();
  const mappedCoreError = coreError === null ? null : errorText(coreError);
  return (
    <div className="flex w-full flex-col gap-3">
      {!running && (
        <div role="status" className="flex flex-col items-center gap-2 text-center">
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            {coreStarting && <Spinner />}
            {coreStarting ? t('connect.coreStarting') : t('connect.coreUnavailable')}
          </p>
          {mappedCoreError !== null && <ErrorLine text={mappedCoreError} />}
          {!coreStarting && (
            <Button variant="outline" disabled={busy} onClick={onRetryCore}>
              <RefreshCw aria-hidden="true" className={`h-4 w-4 ${restarting ? 'animate-spin' : ''}`} />
              {t('connect.retryCore')}
            </Button>
          )}
        </div>
      )}
      {running && !subscriptionAvailable && (
        <p
          role="status"
          className="flex gap-2 rounded-lg border border-warning/50 bg-warning/10 p-3 text-sm leading-relaxed text-foreground"
        >
          <Info aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0 text-warning" />
          {t('connect.directOnly')}
        </p>
      )}
      {running && mappedCoreError !== null && <ErrorLine text={mappedCoreError} />}
      {!loading && loadError !== null && (
        <p
          role="status"
          className="flex gap-2 break-words rounded-lg border border-destructive/40 bg-destructive/10 p-3 text-sm"
        >
          <TriangleAlert aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0 text-destructive-text" />
          <span className="min-w-0">{t('connect.loadNodesFailed', { error: loadError })}</span>
        </p>
      )}
      {advanced && (
        <div className="flex flex-col gap-3 rounded-lg border border-primary/40 bg-primary/5 p-3">
          <p className="text-sm leading-relaxed">{t('connect.advancedHint')}</p>
          <Button className="w-full" disabled={busy || onOpenProxies === null} onClick={onOpenProxies ?? undefined}>
            {t('connect.openProxies')}
            <ArrowRight aria-hidden="true" className="h-4 w-4" />
          </Button>
        </div>
      )}
    </div>
  );
}
