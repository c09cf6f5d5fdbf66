import { CalendarDays, ChevronDown, ChevronUp } from 'lucide-react';
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import type { Announcement } from '../../state/types';
import { AnnouncementMarkdown } from './AnnouncementMarkdown';
import { announcementPreview } from './preview';

/**
 * One announcement. The latest is always open and marked; the others open and close with their
 * toggle and show a two-line preview while closed.
 */
export function AnnouncementCard({
  announcement,
  latest,
  expanded,
  onToggle,
}: {
  announcement: Announcement;
  latest: boolean;
  expanded: boolean;
  onToggle: () => void;
}) {
  const { t } = useTranslation();
  const bodyId = useId();
  const open = latest || expanded;
  return (
    <article
      data-testid="announcement"
      aria-labelledby={`${bodyId}-date`}
      className={`flex flex-col gap-3 rounded-xl border bg-card p-5 shadow-sm ${latest ? 'border-primary/60 ring-1 ring-primary/30' : 'border-border'}`}
    >
      <header className="flex items-center gap-2">
        <CalendarDays aria-hidden="true" className="h-4 w-4 shrink-0 text-muted-foreground" />
        <time id={`${bodyId}-date`} className="min-w-0 truncate text-sm text-muted-foreground">
          {announcement.date}
        </time>
        {latest && (
          <span className="rounded-full bg-primary px-2 py-0.5 text-xs font-medium text-white">
            {t('announcements.latest')}
          </span>
        )}
        {!latest && (
          <button
            type="button"
            aria-expanded={expanded}
            aria-controls={bodyId}
            onClick={onToggle}
            className="ml-auto inline-flex shrink-0 items-center gap-1 rounded-md px-2 py-1 text-sm text-muted-foreground transition-colors hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary"
          >
            {expanded ? t('announcements.collapse') : t('announcements.expand')}
            {expanded ? (
              <ChevronUp aria-hidden="true" className="h-4 w-4" />
            ) : (
              <ChevronDown aria-hidden="true" className="h-4 w-4" />
            )}
          </button>
        )}
      </header>
      <div id={bodyId}>
        {open ? (
          <AnnouncementMarkdown markdown={announcement.markdown} />
        ) : (
          <p data-testid="announcement-preview" className="line-clamp-2 break-words text-sm text-muted-foreground">
            {announcementPreview(announcement.markdown)}
          </p>
        )}
      </div>
    </article>
  );
}
