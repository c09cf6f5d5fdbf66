import * as Popover from '@radix-ui/react-popover';
import { ChevronDown, RefreshCw, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import type { Congestion } from '../../components/node/CongestionMark';
import { DelayBadge } from '../../components/node/DelayBadge';
import { displayedNodeName } from '../../components/node/flag';
import { FlagIcon, NeutralFlag } from '../../components/node/FlagIcon';
import { TooltipButton } from '../../components/node/TooltipButton';
import { Spinner } from '../../components/Spinner';
import { NodeBrowser } from './NodeBrowser';
import type { Delays, SelectionNode } from './selection';

const POPUP_HEIGHT = 400;
const POPUP_GAP = 6;

/** The current node and the popup to choose another, search it and test it. */
export function NodePicker({
  nodes,
  selected,
  advanced,
  loading,
  switchingNode,
  updating,
  disabled,
  open,
  onOpenChange,
  delays,
  congestion,
  testing,
  onChoose,
  onTest,
  onUpdateNodeList,
}: {
  nodes: readonly SelectionNode[];
  selected: string | null;
  advanced: boolean;
  loading: boolean;
  switchingNode: string | null;
  updating: boolean;
  disabled: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  delays: Delays;
  congestion: Record<string, Congestion>;
  testing: ReadonlySet<string>;
  onChoose: (name: string) => void;
  onTest: (name: string) => void;
  onUpdateNodeList: () => void;
}) {
  const { t } = useTranslation();
  const value = advanced
    ? t('connect.managedByGroups')
    : loading
      ? t('connect.loadingNodes')
      : selected
        ? displayedNodeName(selected)
        : t('connect.chooseNode');
  const showsNode = !advanced && !loading && !!selected;
  const selectedDelay = selected ? delays.get(selected) : undefined;

  // The popup always opens below the trigger. Where the screen ends too soon for it, a reserved
  // stretch under the trigger lets the page scroll just far enough to show it whole.
  const reserve = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => reserve.current?.scrollIntoView({ block: 'nearest' }));
    return () => cancelAnimationFrame(frame);
  }, [open]);

  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <div className="relative w-full">
        <Popover.Trigger
          disabled={disabled}
          aria-label={`${t('connect.selectNode')}: ${showsNode ? selected : value}`}
          className="flex min-h-[80px] w-full items-center gap-3 rounded-xl border border-border bg-card px-4 py-3 text-left shadow-sm transition-colors enabled:hover:border-primary/60 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary disabled:cursor-not-allowed disabled:opacity-70"
        >
          {showsNode ? <FlagIcon nodeName={selected} size="large" /> : <NeutralFlag size="large" />}
          <span className="min-w-0 flex-1">
            <span className="block text-xs text-muted-foreground">{t('connect.currentNode')}</span>
            <span dir="auto" title={showsNode ? selected : undefined} className="mt-0.5 block truncate font-medium">
              {value}
            </span>
          </span>
          {!advanced && selectedDelay !== undefined && <DelayBadge delay={selectedDelay} />}
          {loading || switchingNode !== null ? (
            <Spinner className="h-4 w-4 shrink-0 text-muted-foreground" />
          ) : (
            <ChevronDown aria-hidden="true" className="h-4 w-4 shrink-0 text-muted-foreground" />
          )}
        </Popover.Trigger>
        {open && (
          <div
            ref={reserve}
            aria-hidden="true"
            className="pointer-events-none absolute left-0 top-full w-px"
            style={{ height: POPUP_HEIGHT + POPUP_GAP }}
          />
        )}
      </div>
      <Popover.Portal>
        <Popover.Content
          side="bottom"
          align="start"
          sideOffset={POPUP_GAP}
          avoidCollisions={false}
          onOpenAutoFocus={(event) => event.preventDefault()}
          style={{ width: 'var(--radix-popover-trigger-width)', maxHeight: POPUP_HEIGHT }}
          className="z-40 flex flex-col rounded-xl border border-border bg-card text-foreground shadow-xl focus:outline-none"
        >
          <div className="flex items-center gap-2 px-4 pb-2 pt-3">
            <h3 className="text-sm font-semibold">{t('connect.selectNode')}</h3>
            <span className="text-xs text-muted-foreground">
              {nodes.length} {t('connect.nodes')}
            </span>
            <span className="ml-auto flex items-center gap-0.5">
              <TooltipButton
                label={t('connect.refreshNodes')}
                disabled={updating || switchingNode !== null}
                onClick={onUpdateNodeList}
                className="h-8 w-8 hover:text-foreground"
              >
                <RefreshCw aria-hidden="true" className={`h-4 w-4 ${updating ? 'animate-spin' : ''}`} />
              </TooltipButton>
              <TooltipButton
                label={t('connect.closeNodePicker')}
                onClick={() => onOpenChange(false)}
                className="h-8 w-8 hover:text-foreground"
              >
                <X aria-hidden="true" className="h-4 w-4" />
              </TooltipButton>
            </span>
          </div>
          <NodeBrowser
            nodes={nodes}
            selected={selected}
            switchingNode={switchingNode}
            disabled={disabled}
            delays={delays}
            congestion={congestion}
            testing={testing}
            onChoose={onChoose}
            onTest={onTest}
          />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
