import { LogOut } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { UserInfo } from '../state/types';
import { accountNumbers } from './accountCard';

export function AccountCard({
  account,
  levelDesc,
  onSignOut,
}: {
  account: UserInfo;
  levelDesc: Record<string, string> | null | undefined;
  onSignOut: () => void;
}) {
  const { t } = useTranslation();
  const numbers = accountNumbers(account, levelDesc);
  return (
    <section data-testid="account-card" aria-label={account.username || account.true_name} className="mx-3 mb-3 rounded-lg border border-border bg-background p-3 text-xs">
      <div className="mb-2 flex items-center justify-between gap-2">
        <span className="truncate text-sm font-medium" title={account.username}>
          {account.username || account.true_name}
        </span>
        {numbers.plan !== null && (
          <span data-testid="account-plan" className="shrink-0 rounded-full border border-primary/40 bg-primary/10 px-2 py-0.5 text-[11px] font-medium text-foreground">
            {numbers.plan}
          </span>
        )}
      </div>
      {numbers.expires !== null && (
        <p data-testid="account-expires" className="text-muted-foreground">
          {t('sidebar.expiresTime')}: {numbers.expires}
        </p>
      )}
      <p data-testid="account-traffic" className="text-muted-foreground">
        {t('sidebar.traffic')} {numbers.used} / {numbers.total} GB
      </p>
      {numbers.percent !== null && (
        <div
          role="progressbar"
          aria-label={t('sidebar.traffic')}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={numbers.percent}
          className="mt-1.5 h-1.5 overflow-hidden rounded-full bg-muted"
        >
          <div className="h-full rounded-full bg-primary" style={{ width: `${numbers.percent}%` }} />
        </div>
      )}
      <button
        type="button"
        onClick={onSignOut}
        className="mt-2 inline-flex items-center gap-1 rounded text-muted-foreground hover:text-destructive focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary"
      >
        <LogOut aria-hidden="true" className="h-3.5 w-3.5" />
        {t('common.signOut')}
      </button>
    </section>
  );
}
