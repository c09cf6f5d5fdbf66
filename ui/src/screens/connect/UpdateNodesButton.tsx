import { RefreshCw } from 'lucide-react';
import { useTranslation } from 'react-i18next';

/** Fetches the account's node list again; sits under the picker. */
export function UpdateNodesButton({
  updating,
  disabled,
  onUpdate,
}: {
  updating: boolean;
  disabled: boolean;
  onUpdate: () => void;
}) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onUpdate}
      className="inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs font-medium text-muted-foreground hover:bg-muted hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary disabled:cursor-not-allowed disabled:opacity-60"
    >
      <RefreshCw aria-hidden="true" className={`h-3.5 w-3.5 ${updating ? 'animate-spin' : ''}`} />
      {updating ? t('connect.updatingSubscription') : t('connect.refreshNodes')}
    </button>
  );
}
