import * as Tooltip from '@radix-ui/react-tooltip';
import { Loader2, Zap } from 'lucide-react';
import { memo } from 'react';
import { useTranslation } from 'react-i18next';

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
  const label = `${t(testing ? 'proxies.testing' : 'proxies.testDelay')}: ${nodeName}`;
  return (
    <Tooltip.Root>
      <Tooltip.Trigger asChild>
        <button
          type="button"
          aria-label={label}
          aria-busy={testing}
          disabled={disabled || testing}
          onClick={(event) => {
            // The button sits in a selectable row; a test must not also pick the node.
            event.stopPropagation();
            onTest(nodeName);
          }}
          className="inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md text-muted-foreground transition-colors hover:bg-muted hover:text-primary focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary disabled:pointer-events-none disabled:opacity-50"
        >
          {testing ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <Zap className="h-3.5 w-3.5" />}
        </button>
      </Tooltip.Trigger>
      <Tooltip.Portal>
        <Tooltip.Content
          side="left"
          sideOffset={4}
          className="z-50 max-w-xs break-words rounded-md bg-foreground px-2 py-1 text-xs text-background shadow"
        >
          {label}
        </Tooltip.Content>
      </Tooltip.Portal>
    </Tooltip.Root>
  );
});
