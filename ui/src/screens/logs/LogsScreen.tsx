import { Trash2 } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ScreenHeader } from '../../components/ScreenHeader';
import { Button } from '../../components/ui/Button';
import { Checkbox } from '../../components/ui/Checkbox';
import { filterEntries, type LogLevelFilter } from '../../lib/logEntries';
import { LevelFilter } from './LevelFilter';
import { LogList } from './LogList';
import { useLogEntries } from './useLogEntries';

/** The core's output as it arrives, filtered by level. */
export function LogsScreen() {
  const { t } = useTranslation();
  const { entries, clear } = useLogEntries();
  const [filter, setFilter] = useState<LogLevelFilter>('all');
  const [autoScroll, setAutoScroll] = useState(true);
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
