import { useRef, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { nextFocusedRow } from '../../lib/rowFocus';
import type { ProxyGroup } from './proxyGroups';

export const PANEL_ID = 'proxies-group-panel';
export const tabId = (index: number) => `proxies-group-tab-${index}`;

const ALWAYS = () => true;

/** The tab for the group at `at` after a key press, or null when the key does not move. */
function tabAfterKey(key: string, at: number, count: number): number | null {
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  if (key === 'ArrowRight') return nextFocusedRow(at, 'down', count, ALWAYS);
  if (key === 'ArrowLeft') return nextFocusedRow(at, 'up', count, ALWAYS);
  return null;
}

/**
 * One tab per group, in a row that scrolls sideways. Arrow keys, Home and End move between tabs and
 * show the group at once; only the active tab is in the Tab order.
 */
export function GroupTabs({
  groups,
  active,
  onSelect,
}: {
  groups: readonly ProxyGroup[];
  active: string;
  onSelect: (group: string) => void;
}) {
  const { t } = useTranslation();
  const list = useRef<HTMLDivElement>(null);
  const activeIndex = groups.findIndex((group) => group.name === active);

  const onKeyDown = (event: KeyboardEvent) => {
    const next = tabAfterKey(event.key, activeIndex, groups.length);
    if (next === null) return;
    event.preventDefault();
    onSelect(groups[next].name);
    const tab = list.current?.querySelector<HTMLElement>(`#${tabId(next)}`);
    tab?.focus();
    tab?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };

  return (
    <div
      ref={list}
      role="tablist"
      aria-label={t('proxies.title')}
      onKeyDown={onKeyDown}
      className="flex shrink-0 gap-1 overflow-x-auto border-b border-border px-6"
    >
      {groups.map((group, index) => {
        const selected = index === activeIndex;
        return (
          <button
            key={group.name}
            type="button"
            role="tab"
            id={tabId(index)}
            aria-selected={selected}
            aria-controls={selected ? PANEL_ID : undefined}
            tabIndex={selected ? 0 : -1}
            title={group.name}
            onClick={() => onSelect(group.name)}
            className={`-mb-px max-w-[16rem] shrink-0 truncate border-b-2 px-3 py-2.5 text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary ${
              selected
                ? 'border-primary font-medium text-foreground'
                : 'border-transparent text-muted-foreground hover:text-foreground'
            }`}
          >
            <span dir="auto">{group.name}</span>
          </button>
        );
      })}
    </div>
  );
}
