import { Check } from 'lucide-react';
import { memo } from 'react';
import { CongestionMark, type Congestion } from '../../components/node/CongestionMark';
import { DelayBadge } from '../../components/node/DelayBadge';
import { displayedNodeName } from '../../components/node/flag';
import { FlagIcon } from '../../components/node/FlagIcon';
import { NodeTestButton } from '../../components/node/NodeTestButton';
import { Spinner } from '../../components/Spinner';

export const ROW_HEIGHT = 48;

/** One member of a group; every prop is a plain value, so a row redraws only when its own member changes. */
export const MemberRow = memo(function MemberRow({
  name,
  row,
  top,
  chosen,
  switching,
  delay,
  congestion,
  testing,
  testDisabled,
  onChoose,
  onTest,
}: {
  name: string;
  row: number;
  top: number;
  chosen: boolean;
  switching: boolean;
  delay: number | undefined;
  congestion: Congestion | undefined;
  testing: boolean;
  testDisabled: boolean;
  onChoose: (name: string) => void;
  onTest: (name: string) => void;
}) {
  return (
    <li
      data-row={row}
      className="absolute left-0 top-0 flex w-full items-center gap-1 px-4"
      style={{ height: ROW_HEIGHT, transform: `translateY(${top}px)` }}
    >
      <button
        type="button"
        data-choose=""
        aria-current={chosen || undefined}
        aria-busy={switching || undefined}
        onClick={() => onChoose(name)}
        className={`flex h-10 min-w-0 flex-1 items-center gap-2.5 rounded-md px-2.5 text-left transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-primary ${
          chosen ? 'bg-primary/10' : 'hover:bg-muted'
        }`}
      >
        <span className="flex h-4 w-4 shrink-0 items-center justify-center text-primary">
          {switching ? <Spinner /> : chosen ? <Check aria-hidden="true" className="h-4 w-4" /> : null}
        </span>
        <FlagIcon nodeName={name} />
        <span dir="auto" title={name} className="min-w-0 flex-1 truncate text-sm">
          {displayedNodeName(name)}
        </span>
        <CongestionMark congestion={congestion} look="badge" />
        <DelayBadge delay={delay} />
      </button>
      <NodeTestButton nodeName={name} testing={testing} disabled={testDisabled} onTest={onTest} />
    </li>
  );
});
