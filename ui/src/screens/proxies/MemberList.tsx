import { useVirtualizer } from '@tanstack/react-virtual';
import { useRef } from 'react';
import { congestionOf } from '../../components/node/CongestionMark';
import { useArrowRowFocus } from '../../hooks/useArrowRowFocus';
import type { Delays } from '../connect/selection';
import type { CongestionMap } from './memberOrder';
import { MemberRow, ROW_HEIGHT } from './MemberRow';

/** The listed members of one group as a virtual list, with Up and Down moving between rows. */
export function MemberList({
  members,
  label,
  chosen,
  switchingNode,
  delays,
  congestion,
  testing,
  testDisabled,
  onChoose,
  onTest,
}: {
  members: readonly string[];
  label: string;
  chosen: string | null;
  switchingNode: string | null;
  delays: Delays;
  congestion: CongestionMap;
  testing: ReadonlySet<string>;
  testDisabled: boolean;
  onChoose: (name: string) => void;
  onTest: (name: string) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: members.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    getItemKey: (index) => members[index],
  });
  const onKeyDown = useArrowRowFocus(scroller, virtualizer, members.length, true);

  return (
    <div ref={scroller} onKeyDown={onKeyDown} className="min-h-0 flex-1 overflow-y-auto overscroll-contain pb-4">
      <ul aria-label={label} className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const name = members[item.index];
          return (
            <MemberRow
              key={item.key}
              name={name}
              row={item.index}
              top={item.start}
              chosen={name === chosen}
              switching={name === switchingNode}
              delay={delays.get(name)}
              congestion={congestionOf(congestion, name)}
              testing={testing.has(name)}
              testDisabled={testDisabled}
              onChoose={onChoose}
              onTest={onTest}
            />
          );
        })}
      </ul>
    </div>
  );
}
