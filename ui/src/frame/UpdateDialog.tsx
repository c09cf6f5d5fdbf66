import { useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { SanitizedHtml } from '../components/SanitizedHtml';
import { Button } from '../components/ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/Dialog';
import { UpdatePanel } from '../components/update/UpdatePanel';
import { useUpdates } from '../state/updateContext';

/**
 * Offers a new version. `held` keeps it back while another dialog of the service is open, so the
 * two never stack.
 */
export function UpdateDialog({ held }: { held: boolean }) {
  const { t } = useTranslation();
  const { state, dismiss } = useUpdates();
  const offered = state.offer?.update === true;
  const desc = state.offer?.desc;
  const laterButton = useRef<HTMLButtonElement>(null);
  return (
    <Dialog open={state.dialogOpen && !held} onOpenChange={(open) => !open && dismiss()}>
      <DialogContent
        data-testid="update-dialog"
        onOpenAutoFocus={(event) => {
          // The safe answer takes the focus, not a link in the release notes.
          event.preventDefault();
          laterButton.current?.focus();
        }}
      >
        <DialogTitle>{offered ? t('common.newVersionAvailable') : t('settings.appUpdates')}</DialogTitle>
        <DialogDescription asChild className="-mx-1 min-h-0 overflow-y-auto px-1">
          <div>
            {desc ? <SanitizedHtml html={desc} /> : <p className="text-sm text-muted-foreground">{t('updates.browserHint')}</p>}
          </div>
        </DialogDescription>
        <div className="border-t border-border pt-4">
          <UpdatePanel withCheckButton={false}>
            <Button ref={laterButton} variant="outline" className="ml-auto" onClick={dismiss}>
              {t('common.later')}
            </Button>
          </UpdatePanel>
        </div>
      </DialogContent>
    </Dialog>
  );
}
