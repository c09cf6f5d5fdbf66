import { useTranslation } from 'react-i18next';
import { Card } from './Card';
import { NO_VALUE, updatedAtText } from './dashboardValues';

/** The node-list card: when the node list was last updated. */
export function NodeListCard({ updatedAt, known, className }: { updatedAt: number | null; known: boolean; className?: string }) {
  const { t, i18n } = useTranslation();
  const text = updatedAtText(updatedAt, i18n.language) ?? (known ? t('dashboard.subscriptionNeverUpdated') : NO_VALUE);
  return (
    <Card title={t('dashboard.subscription')} description={t('dashboard.subscriptionLastUpdated')} className={className}>
      <p data-testid="subscription-updated-at" className="font-mono text-lg font-medium tabular-nums">
        {text}
      </p>
    </Card>
  );
}
