import { Activity, ArrowDown, ArrowUp, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { formatRate } from '../../lib/rates';
import type { TrafficReading } from '../../lib/trafficStream';
import { Card } from './Card';

function Rate({ label, icon: Icon, rate, testId }: { label: string; icon: LucideIcon; rate: number; testId: string }) {
  return (
    <div className="flex min-w-0 items-center gap-3 rounded-lg border border-border bg-background px-4 py-3">
      <Icon aria-hidden="true" className="h-5 w-5 shrink-0 text-primary" />
      <dl className="min-w-0">
        <dt className="text-xs text-muted-foreground">{label}</dt>
        <dd data-testid={testId} className="truncate font-mono text-xl font-semibold tabular-nums">
          {formatRate(rate)}/s
        </dd>
      </dl>
    </div>
  );
}

/** The real-time card: the upload and download rates of the core's traffic stream. */
export function TrafficCard({ reading, className }: { reading: TrafficReading; className?: string }) {
  const { t } = useTranslation();
  const feed = (
    <span
      data-testid="traffic-feed"
      className={`inline-flex shrink-0 items-center gap-1.5 text-xs ${reading.live ? 'text-foreground' : 'text-muted-foreground'}`}
    >
      <Activity aria-hidden="true" className={`h-3.5 w-3.5 ${reading.live ? 'text-accent' : ''}`} />
      {reading.live ? t('dashboard.streaming') : t('dashboard.feedInactive')}
    </span>
  );
  return (
    <Card title={t('dashboard.realtimeTraffic')} description={t('dashboard.liveThroughput')} aside={feed} className={className}>
      <div className="grid gap-3 sm:grid-cols-2">
        <Rate label={t('dashboard.upload')} icon={ArrowUp} rate={reading.rates.up} testId="rate-up" />
        <Rate label={t('dashboard.download')} icon={ArrowDown} rate={reading.rates.down} testId="rate-down" />
      </div>
    </Card>
  );
}
