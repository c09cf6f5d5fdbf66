import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { NodeSearchField } from '../../components/node/NodeSearchField';
import type { Delays } from '../connect/selection';
import { BatchTestControls } from './BatchTestControls';
import { PANEL_ID } from './GroupTabs';
import { MemberList } from './MemberList';
import type { CongestionMap, SortOrder } from './memberOrder';
import type { ProxyGroup } from './proxyGroups';
import { SortMenu } from './SortMenu';
import { useMemberOrder } from './useMemberOrder';
import type { BatchProgress, Switching } from './useProxiesScreen';

/** The shown group: what it holds and uses now, its batch test, the search and order, and its members. */
export function GroupPanel({
  group,
  labelledBy,
  search,
  onSearch,
  order,
  onOrder,
  delays,
  congestion,
  testing,
  batch,
  switching,
  onChoose,
  onTest,
  onTestGroup,
  onStopTest,
}: {
  group: ProxyGroup;
  labelledBy: string;
  search: string;
  onSearch: (search: string) => void;
  order: SortOrder;
  onOrder: (order: SortOrder) => void;
  delays: Delays;
  congestion: CongestionMap;
  testing: ReadonlySet<string>;
  batch: BatchProgress | null;
  switching: Switching | null;
  onChoose: (group: string, node: string) => void;
  onTest: (node: string) => void;
  onTestGroup: (group: ProxyGroup) => void;
  onStopTest: () => void;
}) {
  const { t } = useTranslation();
  const members = useMemberOrder(group.all, search, order, delays, congestion);
  const { name } = group;
  const chooseHere = useCallback((node: string) => onChoose(name, node), [name, onChoose]);
  const empty = group.all.length === 0 ? t('connect.noNodes') : t('connect.noMatchingNodes');

  return (
    <div role="tabpanel" id={PANEL_ID} aria-labelledby={labelledBy} className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-start gap-4 px-6 pt-4">
        <div className="min-w-0 flex-1">
          <h2 dir="auto" title={name} className="truncate text-lg font-semibold">
            {name}
          </h2>
          <p className="flex min-w-0 text-sm text-muted-foreground">
            <span className="shrink-0 whitespace-pre">
              {group.all.length} {t('proxies.nodes')} · {t('proxies.current')}:{' '}
            </span>
            <span dir="auto" title={group.now ?? undefined} className="truncate text-foreground">
              {group.now ?? '—'}
            </span>
          </p>
        </div>
        <BatchTestControls group={name} batch={batch} onTest={() => onTestGroup(group)} onStop={onStopTest} />
      </div>
      <div className="flex gap-2 px-6 py-3">
        <NodeSearchField value={search} onChange={onSearch} />
        <SortMenu order={order} onChange={onOrder} />
      </div>
      {members.length === 0 ? (
        <p role="status" className="px-6 py-10 text-center text-sm text-muted-foreground">
          {empty}
        </p>
      ) : (
        <MemberList
          key={name}
          members={members}
          label={name}
          chosen={group.now}
          switchingNode={switching?.group === name ? switching.node : null}
          delays={delays}
          congestion={congestion}
          testing={testing}
          testDisabled={batch !== null}
          onChoose={chooseHere}
          onTest={onTest}
        />
      )}
    </div>
  );
}
