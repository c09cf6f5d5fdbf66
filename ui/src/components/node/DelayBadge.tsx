import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { delayBand, type DelayBand } from './delayBand';

const BAND_STYLE: Record<DelayBand, string> = {
  unknown: 'border-border text-muted-foreground',
  timeout: 'border-destructive/40 bg-destructive/10 text-destructive',
  fast: 'border-accent/40 bg-accent/10 text-accent',
  medium: 'border-warning/40 bg-warning/10 text-warning',
  slow: 'border-destructive/40 bg-destructive/10 text-destructive',
};

/** A latency in milliseconds (negative for a failed test), coloured by how usable it is. */
export const DelayBadge = memo(function DelayBadge({ delay }: { delay: number | undefined }) {
  const { t } = useTranslation();
  const band = delayBand(delay);
  const text = band === 'unknown' ? '—' : band === 'timeout' ? t('proxies.timeout') : `${delay}ms`;
  return (
    <span
      className={`inline-flex h-5 shrink-0 items-center rounded-md border px-1.5 text-xs font-medium tabular-nums ${BAND_STYLE[band]}`}
    >
      {text}
    </span>
  );
});
