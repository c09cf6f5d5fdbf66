import { congestionOf, type Congestion } from '../../components/node/CongestionMark';
import type { Delays } from '../connect/selection';

export type SortOrder = 'name' | 'delay' | 'congestion';

/** In the order the sort menu offers them. */
export const SORT_ORDERS: readonly SortOrder[] = ['name', 'delay', 'congestion'];

export type CongestionMap = Readonly<Record<string, Congestion>>;

const CONGESTION_RANKS: Readonly<Record<string, number>> = { 畅通: 0, 拥挤: 1, 爆满: 2, 维护: 3 };
const UNRANKED = 4;

/** How crowded a node is by its note's text, 0 (free) to 3 (maintenance); 4 for any other note or none. */
export function congestionRank(congestion: CongestionMap, name: string): number {
  const text = congestionOf(congestion, name)?.text;
  return text !== undefined && Object.prototype.hasOwnProperty.call(CONGESTION_RANKS, text)
    ? CONGESTION_RANKS[text]
    : UNRANKED;
}

/** Untested and failed nodes count as the largest number, after every measured one. */
function delayKey(delays: Delays, name: string): number {
  const delay = delays.get(name);
  return delay === undefined || delay < 0 || Number.isNaN(delay) ? Number.MAX_VALUE : delay;
}

/**
 * The members whose names contain the trimmed search text, ignoring case, in their order. An empty
 * search returns the list itself.
 */
export function filterMembers(members: readonly string[], search: string): readonly string[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return members;
  return members.filter((name) => name.toLowerCase().includes(needle));
}

// Each key is computed once, not once per comparison; the sort is stable, so equal keys keep the core's order.
function byNumber(members: readonly string[], key: (name: string) => number): string[] {
  const keyed = members.map((name) => ({ name, key: key(name) }));
  keyed.sort((a, b) => a.key - b.key);
  return keyed.map(({ name }) => name);
}

export function sortByName(members: readonly string[], collator: Intl.Collator): string[] {
  return [...members].sort(collator.compare);
}

export function sortByDelay(members: readonly string[], delays: Delays): string[] {
  return byNumber(members, (name) => delayKey(delays, name));
}

export function sortByCongestion(members: readonly string[], congestion: CongestionMap): string[] {
  return byNumber(members, (name) => congestionRank(congestion, name));
}
