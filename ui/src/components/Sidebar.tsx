import { Zap } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { version } from '../../package.json';
import type { Theme } from '../lib/theme';
import { LanguageToggle } from './LanguageToggle';
import { ThemeToggle } from './ThemeToggle';

export function Sidebar({ theme, onToggleTheme }: { theme: Theme; onToggleTheme: () => void }) {
  const { t } = useTranslation();
  return (
    <aside className="flex h-full w-60 shrink-0 flex-col border-r border-border bg-card">
      <header className="flex items-center gap-3 p-5">
        <span className="flex h-9 w-9 items-center justify-center rounded-lg bg-primary text-white">
          <Zap className="h-5 w-5" />
        </span>
        <div>
          <h1 className="text-lg font-semibold leading-tight">{t('app.title')}</h1>
          <p className="text-xs text-muted-foreground">{t('app.subtitle')}</p>
        </div>
      </header>
      <footer className="mt-auto flex items-center gap-1 border-t border-border p-3">
        <ThemeToggle theme={theme} onToggle={onToggleTheme} />
        <LanguageToggle />
        <span className="ml-auto text-xs text-muted-foreground">{version}</span>
      </footer>
    </aside>
  );
}
