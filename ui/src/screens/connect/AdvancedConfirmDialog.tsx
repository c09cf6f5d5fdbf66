import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../../components/Spinner';
import { Button } from '../../components/ui/Button';

/** Asks before advanced mode, which takes node choice away from this screen. */
export function AdvancedConfirmDialog({
  open,
  changing,
  busy,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  changing: boolean;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation();
  return (
    <AlertDialog.Root
      open={open}
      onOpenChange={(next) => {
        // A mode change in flight has to finish before the dialog can go.
        if (!next && !changing) onCancel();
      }}
    >
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-50 w-[calc(100%-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 rounded-xl border border-border bg-card p-6 text-foreground shadow-xl focus:outline-none">
          <AlertDialog.Title className="text-lg font-semibold">{t('connect.advancedConfirmTitle')}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm leading-relaxed text-muted-foreground">
            {t('connect.advancedConfirmDescription')}
          </AlertDialog.Description>
          <div className="mt-6 flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline" disabled={changing}>
                {t('connect.cancel')}
              </Button>
            </AlertDialog.Cancel>
            <Button disabled={busy} onClick={onConfirm}>
              {changing && <Spinner />}
              {t('connect.enableAdvanced')}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
