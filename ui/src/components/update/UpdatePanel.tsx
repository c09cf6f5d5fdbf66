import { CheckCircle2, Download, RefreshCw, RotateCw } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useUpdates } from '../../state/updateContext';
import { Spinner } from '../Spinner';
import { Button } from '../ui/Button';
import { updatePanel, type DownloadLabel } from './panel';

function Line({ tone = 'muted', children }: { tone?: 'muted' | 'error' | 'plain'; children: ReactNode }) {
  const colour = { muted: 'text-muted-foreground', error: 'text-destructive-text', plain: 'text-foreground' }[tone];
  return <p className={`flex items-start gap-2 break-words text-sm ${colour}`}>{children}</p>;
}

/**
 * Where the update check stands and what the user can do about it: check again, detect the platform
 * again, or download. `withCheckButton` shows the check button even when nothing calls for it;
 * `children` are more buttons for the same row.
 */
export function UpdatePanel({ withCheckButton, children }: { withCheckButton: boolean; children?: ReactNode }) {
  const { t } = useTranslation();
  const { state, check, retryPlatform, openDownload } = useUpdates();
  const panel = updatePanel(state, withCheckButton);
  const downloadLabels: Record<DownloadLabel, string> = {
    windows: t('about.downloadWindows'),
    macArm: t('updates.downloadMacArm'),
    macIntel: t('updates.downloadMacIntel'),
    generic: t('common.updateNow'),
  };
  const { checkButton, retryButton, downloadButton } = panel;
  const hasButtons = checkButton || retryButton || downloadButton || children;

  return (
    <div data-testid="update-panel" className="flex flex-col gap-3">
      <div role="status" className="flex flex-col gap-1.5 empty:hidden">
        {panel.detecting && (
          <Line>
            <Spinner className="mt-0.5 h-4 w-4 shrink-0" />
            {t('updates.detectingPlatform')}
          </Line>
        )}
        {panel.platformError !== null && <Line tone="error">{t('updates.platformFailed', { error: panel.platformError })}</Line>}
        {panel.unsupported && <Line>{t('updates.unsupported')}</Line>}
        {panel.checkError !== null && <Line tone="error">{t('updates.checkFailed', { error: panel.checkError })}</Line>}
        {panel.urlUnavailable && <Line tone="error">{t('updates.urlUnavailable')}</Line>}
        {panel.openError !== null && <Line tone="error">{t('updates.openFailed', { error: panel.openError })}</Line>}
        {panel.latestVersion && (
          <Line tone="plain">
            <CheckCircle2 aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0 text-accent" />
            {t('settings.latestVersion')}
          </Line>
        )}
      </div>
      {hasButtons && (
        <div className="flex flex-wrap gap-2">
          {downloadButton && (
            <Button disabled={downloadButton.disabled} onClick={openDownload}>
              {downloadButton.opening ? <Spinner /> : <Download aria-hidden="true" className="h-4 w-4" />}
              {downloadButton.opening ? t('updates.opening') : downloadLabels[downloadButton.label]}
            </Button>
          )}
          {checkButton && (
            <Button variant="outline" disabled={checkButton.disabled} onClick={check}>
              <RefreshCw aria-hidden="true" className={`h-4 w-4 ${checkButton.checking ? 'animate-spin' : ''}`} />
              {checkButton.checking ? t('updates.checking') : t('settings.checkUpdate')}
            </Button>
          )}
          {retryButton && (
            <Button variant="outline" disabled={retryButton.disabled} onClick={retryPlatform}>
              <RotateCw aria-hidden="true" className="h-4 w-4" />
              {t('updates.retryPlatform')}
            </Button>
          )}
          {children}
        </div>
      )}
    </div>
  );
}
