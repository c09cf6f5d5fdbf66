import { RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../components/ui/Button';

/** Loads the groups again; spins and waits while a load runs. */
export function RefreshButton({ loading, onRefresh }: { loading: boolean; onRefresh: () => void }) {
  const { t } = useTranslation();
  return (
    <Button variant="outline" className="h-9 px-3" disabled={loading} aria-busy={loading} onClick={onRefresh}>
      <RefreshCw aria-hidden="true" className={`h-4 w-4 ${loading ? 'animate-spin' : ''}`} />
      {t('proxies.refresh')}
    </Button>
  );
}
