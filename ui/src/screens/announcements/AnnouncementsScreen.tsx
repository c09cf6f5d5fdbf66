import { Bell } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useAccountFeed } from '../../state/useAccountFeed';
import { AnnouncementCard } from './AnnouncementCard';

/** The service's announcements, latest first. */
export function AnnouncementsScreen() {
  const { t } = useTranslation();
  const { announcements } = useAccountFeed();
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  const toggle = (index: number) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(index)) next.add(index);
      return next;
    });

  return (
    <section aria-labelledby="announcements-title" className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-6 py-8">
      <header className="flex items-start gap-3">
        <span className="rounded-lg bg-primary/10 p-2 text-primary">
          <Bell aria-hidden="true" className="h-5 w-5" />
        </span>
        <div className="min-w-0 flex-1">
          <h1 id="announcements-title" className="text-xl font-semibold">
            {t('announcements.title')}
          </h1>
          <p className="text-sm text-muted-foreground">{t('announcements.subtitle')}</p>
        </div>
        {announcements.length > 0 && (
          <span data-testid="announcements-count" className="shrink-0 rounded-full border border-border px-2.5 py-0.5 text-xs font-medium">
            {announcements.length} {t('announcements.count')}
          </span>
        )}
      </header>
      {announcements.length === 0 ? (
        <div className="flex flex-col items-center gap-3 rounded-xl border border-dashed border-border bg-card px-6 py-12 text-center text-muted-foreground">
          <Bell aria-hidden="true" className="h-8 w-8" />
          <p className="text-sm">{t('announcements.empty')}</p>
        </div>
      ) : (
        announcements.map((announcement, index) => (
          <AnnouncementCard
            key={`${index}:${announcement.date}`}
            announcement={announcement}
            latest={index === 0}
            expanded={expanded.has(index)}
            onToggle={() => toggle(index)}
          />
        ))
      )}
    </section>
  );
}
