import { useVirtualizer } from '@tanstack/react-virtual';
import { useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { congestionOf, type Congestion } from '../../components/node/CongestionMark';
import { NodeSearchField } from '../../components/node/NodeSearchField';
import { useArrowRowFocus } from '../../hooks/useArrowRowFocus';
import { nodeMatcher } from './nodeSearch';
import { NodeRow, ROW_HEIGHT } from './NodeRow';
import type { Delays, SelectionNode } from './selection';

/** The search field and the virtual list of the node picker, with arrow keys moving between rows. */
export function NodeBrowser({
  nodes,
  selected,
  switchingNode,
  disabled,
  delays,
  congestion,
  testing,
  onChoose,
  onTest,
}: {
  nodes: readonly SelectionNode[];
  selected: string | null;
  switchingNode: string | null;
  disabled: boolean;
  delays: Delays;
  congestion: Record<string, Congestion>;
  testing: ReadonlySet<string>;
  onChoose: (name: string) => void;
  onTest: (name: string) => void;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const matching = useMemo(() => nodeMatcher(nodes), [nodes]);
  const shown = useMemo(() => matching(search), [matching, search]);
  const scroller = useRef<HTMLDivElement>(null);
  // Rows are keyed by position: a new search fills the rows in view with other nodes instead of
  // building new ones.
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 6,
  });

  const onKeyDown = useArrowRowFocus(scroller, virtualizer, shown.length, !disabled);

  const empty = nodes.length === 0 ? t('connect.noNodes') : t('connect.noMatchingNodes');

  return (
    <div className="flex min-h-0 flex-1 flex-col" onKeyDown={onKeyDown}>
      <div className="flex px-3 pb-2">
        <NodeSearchField value={search} onChange={setSearch} autoFocus />
      </div>
      {/* The scroller stays while nothing matches, so the next keystroke need not measure a new one. */}
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto overscroll-contain pb-1.5">
        {shown.length === 0 ? (
          <p role="status" className="px-4 py-8 text-center text-sm text-muted-foreground">
            {empty}
          </p>
        ) : (
          <ul className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {virtualizer.getVirtualItems().map((item) => {
              const { name } = shown[item.index];
              return (
                <NodeRow
                  key={item.key}
                  name={name}
                  row={item.index}
                  top={item.start}
                  selected={name === selected}
                  switching={name === switchingNode}
                  disabled={disabled}
                  delay={delays.get(name)}
                  congestion={congestionOf(congestion, name)}
                  testing={testing.has(name)}
                  onChoose={onChoose}
                  onTest={onTest}
                />
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
