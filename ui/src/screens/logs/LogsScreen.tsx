import { Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ScreenHeader } from '../../components/ScreenHeader';
import { Button } from '../../components/ui/Button';
import { Checkbox } from '../../components/ui/Checkbox';
import { useRestored, useStashOnFreeze } from '../../hooks/usePageStash';
import { filterEntries, type LogLevelFilter } from '../../lib/logEntries';
import { LevelFilter } from './LevelFilter';
import { LogList } from './LogList';
import { restoreLogs, stashLogs } from './logsStash';
import { useLogEntries } from './useLogEntries';

const STASH_PART = 'logs';

/** The core's output as it arrives, filtered by level; kept over the release of the hidden window's page. */
export function LogsScreen() {
  const { t } = useTranslation();
  const restored = useRestored(STASH_PART, restoreLogs);
  const { entries, clear } = useLogEntries(restored?.entries);
  const [filter, setFilter] = useState<LogLevelFilter>(restored?.filter ?? 'all');
  const [autoScroll, setAutoScroll] = useState(restored?.autoScroll ?? true);
  useStashOnFreeze(STASH_PART, () => stashLogs({ entries, filter, autoScroll }));
  const shown = useMemo(() => filterEntries(entries, filter), [entries, filter]);

  return (
    <div className="flex h-full flex-col gap-4 px-6 py-6">
      <ScreenHeader title={t('logs.title')} subtitle={t('logs.subtitle')}>
        <div className="flex items-center gap-4">
          <Checkbox label={t('logs.autoScroll')} checked={autoScroll} onCheckedChange={setAutoScroll} />
          <Button variant="outline" className="px-3 py-1.5" disabled={entries.length === 0} onClick={clear}>
            <Trash2 aria-hidden="true" className="h-4 w-4" />
            {t('logs.clear')}
          </Button>
        </div>
      </ScreenHeader>
      <LevelFilter value={filter} onChange={setFilter} />
      <LogList entries={shown} autoScroll={autoScroll} />
    </div>
  );
}
