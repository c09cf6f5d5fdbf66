import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { delayBand, type DelayBand } from './delayBand';

// The text sits on the card colour itself, also inside a tinted row, so its contrast is the
// colour's own against the card.
const BAND_STYLE: Record<DelayBand, string> = {
  unknown: 'border-border text-muted-foreground',
  timeout: 'border-destructive/50 text-destructive-text',
  fast: 'border-accent/60 text-accent',
  medium: 'border-warning/60 text-warning',
  slow: 'border-destructive/50 text-destructive-text',
};

/** A latency in milliseconds (negative for a failed test), coloured by how usable it is. */
export const DelayBadge = memo(function DelayBadge({ delay }: { delay: number | undefined }) {
  const { t } = useTranslation();
  const band = delayBand(delay);
  const text = band === 'unknown' ? '—' : band === 'timeout' ? t('proxies.timeout') : `${delay}ms`;
  return (
    <span
      className={`inline-flex h-5 shrink-0 items-center rounded-md border bg-card px-1.5 text-xs font-medium tabular-nums ${BAND_STYLE[band]}`}
    >
      {text}
    </span>
  );
});
