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
  return (
    <Dialog open={state.dialogOpen && !held} onOpenChange={(open) => !open && dismiss()}>
      <DialogContent data-testid="update-dialog">
        <DialogTitle>{offered ? t('common.newVersionAvailable') : t('settings.appUpdates')}</DialogTitle>
        <DialogDescription asChild>
          <div className="-mx-1 min-h-0 overflow-y-auto px-1 text-foreground">
            {desc ? <SanitizedHtml html={desc} /> : <p className="text-muted-foreground">{t('updates.browserHint')}</p>}
          </div>
        </DialogDescription>
        <div className="flex flex-col gap-4 border-t border-border pt-4">
          <UpdatePanel withCheckButton={false} />
          <div className="flex justify-end">
            <Button variant="outline" onClick={dismiss}>
              {t('common.later')}
            </Button>
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
