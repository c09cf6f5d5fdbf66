import { useTranslation } from 'react-i18next';
import { Spinner } from '../components/Spinner';

export function BootingView() {
  const { t } = useTranslation();
  return (
    <main className="flex h-screen flex-col items-center justify-center gap-3 text-muted-foreground" aria-busy="true">
      <Spinner className="h-8 w-8 text-primary" />
      <p role="status">{t('app.connecting')}</p>
    </main>
  );
}
