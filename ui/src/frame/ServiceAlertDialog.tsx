import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { SanitizedHtml } from '../components/SanitizedHtml';
import { Button } from '../components/ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/Dialog';
import { writeStored } from '../lib/storage';
import type { Alert } from '../state/types';
import { SEEN_ALERT_KEY } from '../state/useAccountFeed';

/**
 * The alert the user has not closed yet. Closing remembers its title on this machine, so the same
 * alert is not shown again, here or after a restart.
 */
export function useAlertToShow(alert: Alert | null): { shown: Alert | null; close: () => void } {
  const [closedTitle, setClosedTitle] = useState<string | null>(null);
  const shown = alert !== null && alert.title !== closedTitle ? alert : null;
  const close = () => {
    if (shown === null) return;
    writeStored(SEEN_ALERT_KEY, shown.title);
    setClosedTitle(shown.title);
  };
  return { shown, close };
}

/** The service's one-off message, its HTML reduced to formatting and web links. */
export function ServiceAlertDialog({ alert, onClose }: { alert: Alert | null; onClose: () => void }) {
  const { t } = useTranslation();
  const okButton = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open={alert !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        data-testid="service-alert-dialog"
        onOpenAutoFocus={(event) => {
          // The answer takes the focus, not a link in the service's text.
          event.preventDefault();
          okButton.current?.focus();
        }}
      >
        <DialogTitle className="break-words pr-2 text-lg font-semibold">{alert?.title}</DialogTitle>
        <DialogDescription asChild className="-mx-1 min-h-0 overflow-y-auto px-1">
          <div>
            <SanitizedHtml html={alert?.content ?? ''} />
          </div>
        </DialogDescription>
        <div className="flex justify-end">
          <Button ref={okButton} onClick={onClose}>
            {t('common.ok')}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
