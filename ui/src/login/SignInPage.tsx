import { useTranslation } from 'react-i18next';
import { LanguageToggle } from '../components/LanguageToggle';
import { Logo } from '../components/Logo';
import { ThemeToggle } from '../components/ThemeToggle';
import type { Theme } from '../lib/theme';
import { useSession } from '../state/session';
import { SignInForm } from './SignInForm';

function BrandPanel() {
  const { t } = useTranslation();
  const login = useSession().bootstrap?.login;
  return (
    <section
      data-testid="sign-in-brand"
      className="relative hidden overflow-hidden bg-[#0f1f4d] text-white lg:flex lg:w-1/2 lg:flex-col lg:justify-between lg:p-10"
    >
      {login?.bgImg ? (
        <img src={login.bgImg} alt="" className="absolute inset-0 h-full w-full object-cover" />
      ) : (
        <Logo className="absolute -bottom-16 -right-16 h-96 w-96 opacity-10" />
      )}
      <div className="absolute inset-0 bg-gradient-to-br from-[#0f1f4d]/90 via-[#0f1f4d]/70 to-[#1f5fd6]/60" />
      <div className="relative flex items-center gap-3">
        <Logo className="h-10 w-10" />
        <span className="text-xl font-semibold">{t('app.title')}</span>
      </div>
      <div className="relative space-y-4">
        <h2 className="text-4xl font-bold leading-tight">
          {t('app.subtitle')}
          <br />
          {t('app.tagline')}
        </h2>
        <p className="max-w-md text-base text-white/80">{login?.bgDesc || t('login.subtitle')}</p>
      </div>
      <p className="relative flex items-center gap-2 text-sm text-white/80">
        <span aria-hidden="true" className="h-2 w-2 rounded-full bg-accent" />
        {t('login.secure')}
      </p>
    </section>
  );
}

export function SignInPage({ theme, onToggleTheme }: { theme: Theme; onToggleTheme: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex min-h-screen">
      <BrandPanel />
      <main className="relative flex flex-1 items-center justify-center p-6">
        <div className="absolute right-4 top-4 flex items-center gap-1">
          <ThemeToggle theme={theme} onToggle={onToggleTheme} />
          <LanguageToggle />
        </div>
        <div className="w-full max-w-sm rounded-2xl border border-border bg-card p-8 shadow-sm">
          <Logo className="mx-auto mb-4 h-12 w-12 lg:hidden" />
          <h1 className="text-center text-2xl font-semibold">{t('login.title')}</h1>
          <p className="mb-6 mt-1 text-center text-sm text-muted-foreground">{t('login.subtitle')}</p>
          <SignInForm remembering />
        </div>
      </main>
    </div>
  );
}
