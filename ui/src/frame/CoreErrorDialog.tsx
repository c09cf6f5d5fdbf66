import { Copy, RotateCw } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../components/Spinner';
import { Button } from '../components/ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from '../components/ui/Dialog';
import { copyText } from '../lib/clipboard';
import { startClash } from '../lib/commands';
import { notify } from '../lib/notify';
import { useAppState } from '../state/useAppState';
import { conflictingPrograms, coreErrorDetails, coreErrorDialogOpen, coreErrorKey } from './coreError';

/** Tells the user when the proxy core failed, which programs hold its ports, and lets them retry. */
export function CoreErrorDialog() {
  const { t } = useTranslation();
  const { state, refresh } = useAppState();
  const [dismissedKey, setDismissedKey] = useState<string | null>(null);
  const [retrying, setRetrying] = useState(false);
  const okButton = useRef<HTMLButtonElement>(null);
  const key = coreErrorKey(state);

  // A failure that went away may come back with the same text; it is then shown again.
  if (key === null && dismissedKey !== null) setDismissedKey(null);

  const open = coreErrorDialogOpen(key, dismissedKey, state.coreStarting, retrying);
  const conflicts = state.conflicts;
  const details = coreErrorDetails(conflicts, state.coreError ?? '');

  const copy = async () => {
    if (await copyText(details)) notify.success(t('coreError.copied'));
    else notify.error(t('coreError.copyFailed'));
  };

  const retry = async () => {
    setRetrying(true);
    setDismissedKey(key);
    try {
      await startClash();
    } catch {
      setDismissedKey(null);
    } finally {
      setRetrying(false);
      refresh();
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => !next && setDismissedKey(key)}>
      <DialogContent
        data-testid="core-error-dialog"
        onOpenAutoFocus={(event) => {
          // The safe answer takes the focus, not the details block that comes first.
          event.preventDefault();
          okButton.current?.focus();
        }}
      >
        <DialogTitle>{conflicts.length > 0 ? t('coreError.conflictTitle') : t('coreError.title')}</DialogTitle>
        <DialogDescription>
          {conflicts.length > 0
            ? t('coreError.conflictDescription', { programs: conflictingPrograms(conflicts) })
            : t('coreError.description')}
        </DialogDescription>
        <pre
          data-testid="core-error-details"
          tabIndex={0}
          className="max-h-48 select-text overflow-auto focus:outline-none focus-visible:ring-2 focus-visible:ring-primary whitespace-pre-wrap break-words rounded-lg border border-border bg-muted p-3 font-mono text-xs"
        >
          {details}
        </pre>
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="outline" onClick={copy}>
            <Copy aria-hidden="true" className="h-4 w-4" />
            {t('coreError.copy')}
          </Button>
          <Button variant="outline" onClick={retry} disabled={retrying || state.coreStarting}>
            {retrying ? <Spinner /> : <RotateCw aria-hidden="true" className="h-4 w-4" />}
            {t('coreError.retry')}
          </Button>
          <Button ref={okButton} onClick={() => setDismissedKey(key)}>
            {t('common.ok')}
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
