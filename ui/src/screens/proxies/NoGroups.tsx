import { Globe } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { RefreshButton } from './RefreshButton';

/** What the screen says while the core offers no group to choose in. */
export function NoGroups({ loading, onRefresh }: { loading: boolean; onRefresh: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 px-6 pb-16 text-center">
      <Globe aria-hidden="true" className="h-12 w-12 text-muted-foreground" strokeWidth={1.5} />
      <h2 className="text-base font-medium">{t('proxies.noGroups')}</h2>
      <p className="max-w-sm text-sm text-muted-foreground">{t('proxies.noGroupsHint')}</p>
      <div className="mt-2">
        <RefreshButton loading={loading} onRefresh={onRefresh} />
      </div>
    </div>
  );
}
