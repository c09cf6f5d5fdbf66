import { Zap } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';
import { Spinner } from '../Spinner';
import { TooltipButton } from './TooltipButton';

/** The small button that measures one node's latency; the test itself runs in `useNodeTests`. */
export const NodeTestButton = memo(function NodeTestButton({
  nodeName,
  testing,
  disabled = false,
  onTest,
}: {
  nodeName: string;
  testing: boolean;
  disabled?: boolean;
  onTest: (name: string) => void;
}) {
  const { t } = useTranslation();
  return (
    <TooltipButton
      label={`${testing ? t('proxies.testing') : t('proxies.testDelay')}: ${nodeName}`}
      side="left"
      aria-busy={testing}
      disabled={disabled || testing}
      onClick={(event) => {
        // The button sits in a selectable row; a test must not also pick the node.
        event.stopPropagation();
        onTest(nodeName);
      }}
      className="h-7 w-7 hover:text-primary"
    >
      {testing ? <Spinner className="h-3.5 w-3.5" /> : <Zap aria-hidden="true" className="h-3.5 w-3.5" />}
    </TooltipButton>
  );
});
