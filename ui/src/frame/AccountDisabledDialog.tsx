import * as AlertDialog from '@radix-ui/react-alert-dialog';
import { LogOut } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../components/ui/Button';

/** Blocks the window while the account is disabled; signing out is the only way on. */
export function AccountDisabledDialog({ message, onSignOut }: { message: string | null; onSignOut: () => void }) {
  const { t } = useTranslation();
  return (
    <AlertDialog.Root open={message !== null}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-black/60" />
        <AlertDialog.Content
          data-testid="account-disabled-dialog"
          onEscapeKeyDown={(event) => event.preventDefault()}
          className="fixed left-1/2 top-1/2 z-50 flex w-[calc(100%-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-xl border border-border bg-card p-6 text-foreground shadow-xl focus:outline-none"
        >
          <AlertDialog.Title className="text-lg font-semibold">{t('common.accountDisabled')}</AlertDialog.Title>
          <AlertDialog.Description className="whitespace-pre-wrap break-words text-sm text-muted-foreground">
            {message}
          </AlertDialog.Description>
          <div className="flex justify-end">
            <AlertDialog.Action asChild>
              <Button variant="destructive" onClick={onSignOut}>
                <LogOut aria-hidden="true" className="h-4 w-4" />
                {t('common.signOut')}
              </Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
