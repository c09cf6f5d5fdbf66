import { CalendarDays, Gauge, HardDrive, Wallet } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import type { UserInfo } from '../../state/types';
import { Card, Value } from './Card';
import { accountValues } from './dashboardValues';

const ICON = 'h-3.5 w-3.5';

/** The account card: plan, balance, expiry and traffic of the signed-in account. */
export function AccountSummary({
  account,
  levelDesc,
  className,
}: {
  account: UserInfo | null;
  levelDesc: Record<string, string> | null | undefined;
  className?: string;
}) {
  const { t } = useTranslation();
  const values = accountValues(account, levelDesc);
  return (
    <Card title={t('dashboard.account')} description={values.name ?? t('dashboard.notSignedIn')} className={className}>
      <dl className="grid grid-cols-2 gap-4">
        <Value label={t('dashboard.plan')} icon={<Gauge aria-hidden="true" className={ICON} />} value={values.plan} />
        <Value label={t('dashboard.balance')} icon={<Wallet aria-hidden="true" className={ICON} />} value={values.balance} />
        <Value label={t('dashboard.expires')} icon={<CalendarDays aria-hidden="true" className={ICON} />} value={values.expires} />
        <Value label={t('dashboard.traffic')} icon={<HardDrive aria-hidden="true" className={ICON} />} value={values.traffic} />
      </dl>
      {values.bar && (
        <div
          role="progressbar"
          aria-label={t('dashboard.traffic')}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={values.bar.percent}
          data-exhausted={values.bar.exhausted}
          className="mt-4 h-1.5 overflow-hidden rounded-full bg-muted"
        >
          <div
            className={`h-full rounded-full ${values.bar.exhausted ? 'bg-destructive' : 'bg-accent'}`}
            style={{ width: `${values.bar.percent}%` }}
          />
        </div>
      )}
    </Card>
  );
}
