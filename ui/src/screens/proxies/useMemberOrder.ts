import { useMemo } from 'react';
import { useTranslation } from 'react-i18next';
import type { Delays } from '../connect/selection';
import { filterMembers, sortByCongestion, sortByDelay, sortByName, type CongestionMap, type SortOrder } from './memberOrder';

/**
 * The members to list, filtered and in the chosen order. Each order is worked out again only when
 * what it reads changes, so a batch test's delays do not re-sort a list ordered by name.
 */
export function useMemberOrder(
  members: readonly string[],
  search: string,
  order: SortOrder,
  delays: Delays,
  congestion: CongestionMap,
): readonly string[] {
  const { i18n } = useTranslation();
  // One collator for all comparisons: creating one per pair would dominate sorting 10,000 names.
  const collator = useMemo(() => new Intl.Collator(i18n.language), [i18n.language]);
  const found = useMemo(() => filterMembers(members, search), [members, search]);
  const byName = useMemo(() => (order === 'name' ? sortByName(found, collator) : null), [order, found, collator]);
  const byDelay = useMemo(() => (order === 'delay' ? sortByDelay(found, delays) : null), [order, found, delays]);
  const byCongestion = useMemo(
    () => (order === 'congestion' ? sortByCongestion(found, congestion) : null),
    [order, found, congestion],
  );
  return byName ?? byDelay ?? byCongestion ?? found;
}
