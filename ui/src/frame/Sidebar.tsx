import { Bell, Globe, LayoutGrid, ScrollText, Settings, UserCircle, Zap, type LucideIcon } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { version } from '../../package.json';
import { LanguageToggle } from '../components/LanguageToggle';
import { Logo } from '../components/Logo';
import { ThemeToggle } from '../components/ThemeToggle';
import { Tooltip } from '../components/ui/Tooltip';
import { errorText } from '../lib/errors';
import { openPanel } from '../lib/commands';
import { notify } from '../lib/notify';
import type { Theme } from '../lib/theme';
import type { ScreenId } from '../screens/registry';
import type { UserInfo } from '../state/types';
import { AccountCard } from './AccountCard';

const NAV_ITEMS: ReadonlyArray<{ id: ScreenId; icon: LucideIcon }> = [
  { id: 'connect', icon: Zap },
  { id: 'announcements', icon: Bell },
  { id: 'proxies', icon: Globe },
  { id: 'settings', icon: Settings },
  { id: 'logs', icon: ScrollText },
  { id: 'dashboard', icon: LayoutGrid },
];

const ITEM_CLASS =
  'flex w-full items-center gap-3 rounded-lg px-3 py-2 text-sm transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary';

function NavItem({
  id,
  icon: Icon,
  active,
  enabled,
  onSelect,
}: {
  id: ScreenId;
  icon: LucideIcon;
  active: boolean;
  enabled: boolean;
  onSelect: (id: ScreenId) => void;
}) {
  const { t } = useTranslation();
  const state = active
    ? 'bg-primary/15 font-medium text-foreground'
    : enabled
      ? 'text-muted-foreground hover:bg-muted hover:text-foreground'
      : 'cursor-not-allowed text-muted-foreground opacity-60';
  const button = (
    <button
      type="button"
      data-testid={`nav-${id}`}
      aria-current={active ? 'page' : undefined}
      // Stays focusable while locked so keyboard users reach the tooltip that says why.
      aria-disabled={enabled ? undefined : true}
      onClick={() => enabled && onSelect(id)}
      className={`${ITEM_CLASS} ${state}`}
    >
      <Icon aria-hidden="true" className={`h-4 w-4 ${active ? 'text-primary' : ''}`} />
      {t(`nav.${id}`)}
    </button>
  );
  return <li>{enabled ? button : <Tooltip content={t('nav.proxiesLocked')}>{button}</Tooltip>}</li>;
}

export function Sidebar({
  active,
  onNavigate,
  advancedMode,
  account,
  levelDesc,
  onSignOut,
  theme,
  onToggleTheme,
}: {
  active: ScreenId;
  onNavigate: (id: ScreenId) => void;
  advancedMode: boolean;
  account: UserInfo | null;
  levelDesc: Record<string, string> | null | undefined;
  onSignOut: () => void;
  theme: Theme;
  onToggleTheme: () => void;
}) {
  const { t } = useTranslation();
  const openUserPanel = () => openPanel('user').catch((failure: unknown) => notify.error(errorText(failure)));
  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-r border-border bg-card">
      <header className="flex items-center gap-3 p-5">
        <Logo />
        <div className="min-w-0">
          <p className="text-lg font-semibold leading-tight">{t('app.title')}</p>
          <p className="truncate text-xs text-muted-foreground">{t('sidebar.subtitle')}</p>
        </div>
      </header>
      <nav aria-label={t('app.title')} className="flex-1 overflow-y-auto px-3">
        <ul className="space-y-1">
          {NAV_ITEMS.map(({ id, icon }) => (
            <NavItem
              key={id}
              id={id}
              icon={icon}
              active={active === id}
              enabled={id !== 'proxies' || advancedMode}
              onSelect={onNavigate}
            />
          ))}
        </ul>
        <ul className="mt-4 border-t border-border pt-4">
          <li>
            <button
              type="button"
              onClick={openUserPanel}
              className={`${ITEM_CLASS} text-muted-foreground hover:bg-muted hover:text-foreground`}
            >
              <UserCircle aria-hidden="true" className="h-4 w-4" />
              {t('nav.panel')}
            </button>
          </li>
        </ul>
      </nav>
      {account && <AccountCard account={account} levelDesc={levelDesc} onSignOut={onSignOut} />}
      <footer className="flex items-center gap-1 border-t border-border p-3">
        <ThemeToggle theme={theme} onToggle={onToggleTheme} />
        <LanguageToggle />
        <span className="ml-auto text-xs text-muted-foreground">{version}</span>
      </footer>
    </aside>
  );
}
