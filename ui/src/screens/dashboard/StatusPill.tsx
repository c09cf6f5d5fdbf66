import { useTranslation } from 'react-i18next';

/** Whether the core runs: a pulsing green dot, or a grey one. */
export function StatusPill({ running }: { running: boolean }) {
  const { t } = useTranslation();
  return (
    <span
      data-testid="core-status-pill"
      className="inline-flex shrink-0 items-center gap-2 rounded-full border border-border bg-card px-3 py-1 text-xs font-medium"
    >
      <span className="relative flex h-2 w-2" aria-hidden="true">
        {running && <span className="absolute inline-flex h-full w-full rounded-full bg-accent opacity-75 motion-safe:animate-ping" />}
        <span className={`relative inline-flex h-2 w-2 rounded-full ${running ? 'bg-accent' : 'bg-muted-foreground'}`} />
      </span>
      {running ? t('dashboard.running') : t('dashboard.stopped')}
    </span>
  );
}
