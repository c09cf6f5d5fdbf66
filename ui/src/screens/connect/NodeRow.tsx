import { Check } from 'lucide-react';
import { memo } from 'react';
import { CongestionMark, type Congestion } from '../../components/node/CongestionMark';
import { DelayBadge } from '../../components/node/DelayBadge';
import { displayedNodeName } from '../../components/node/flag';
import { FlagIcon } from '../../components/node/FlagIcon';
import { NodeTestButton } from '../../components/node/NodeTestButton';
import { Spinner } from '../../components/Spinner';

export const ROW_HEIGHT = 52;

/** One node of the picker; every prop is a plain value, so a row redraws only when its own node changes. */
export const NodeRow = memo(function NodeRow({
  name,
  row,
  top,
  selected,
  switching,
  disabled,
  delay,
  congestion,
  testing,
  onChoose,
  onTest,
}: {
  name: string;
  row: number;
  top: number;
  selected: boolean;
  switching: boolean;
  disabled: boolean;
  delay: number | undefined;
  congestion: Congestion | undefined;
  testing: boolean;
  onChoose: (name: string) => void;
  onTest: (name: string) => void;
}) {
  return (
    <li
      data-row={row}
      className="absolute left-0 top-0 flex w-full items-center gap-1 px-1.5"
      style={{ height: ROW_HEIGHT, transform: `translateY(${top}px)` }}
    >
      <button
        type="button"
        data-choose=""
        disabled={disabled}
        aria-current={selected || undefined}
        onClick={() => onChoose(name)}
        className={`flex h-11 min-w-0 flex-1 items-center gap-2 rounded-md px-2 text-left transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary disabled:cursor-not-allowed ${
          selected ? 'bg-primary/10' : 'enabled:hover:bg-muted'
        }`}
      >
        <span className="flex h-4 w-4 shrink-0 items-center justify-center text-primary">
          {switching ? (
            <Spinner />
          ) : selected ? (
            <Check aria-hidden="true" className="h-4 w-4" />
          ) : null}
        </span>
        <FlagIcon nodeName={name} />
        <span className="min-w-0 flex-1">
          <span dir="auto" title={name} className="block truncate text-sm">
            {displayedNodeName(name)}
          </span>
          <CongestionMark congestion={congestion} />
        </span>
        <DelayBadge delay={delay} />
      </button>
      <NodeTestButton nodeName={name} testing={testing} disabled={disabled} onTest={onTest} />
    </li>
  );
});
