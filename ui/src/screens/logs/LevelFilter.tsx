import { useTranslation } from 'react-i18next';
import { LOG_LEVEL_FILTERS, type LogLevelFilter } from '../../lib/logEntries';

const LABEL_KEYS = { all: 'logs.levelAll', info: 'logs.levelInfo', warning: 'logs.levelWarning', error: 'logs.levelError' } as const;

/** Which levels the list shows: every one, or only one. */
export function LevelFilter({ value, onChange }: { value: LogLevelFilter; onChange: (filter: LogLevelFilter) => void }) {
  const { t } = useTranslation();
  return (
    <div role="group" aria-label={t('logs.levelFilter')} className="inline-flex gap-1 rounded-lg border border-border bg-card p-1">
      {LOG_LEVEL_FILTERS.map((filter) => (
        <button
          key={filter}
          type="button"
          aria-pressed={filter === value}
          onClick={() => onChange(filter)}
          className="rounded-md px-3 py-1 text-sm font-medium text-muted-foreground transition-colors hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary aria-pressed:bg-primary aria-pressed:text-white aria-pressed:hover:bg-primary aria-pressed:hover:text-white"
        >
          {t(LABEL_KEYS[filter])}
        </button>
      ))}
    </div>
  );
}
