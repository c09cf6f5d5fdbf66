import { lastRecordedDelay, type Delays } from '../connect/selection';

/** A group the user picks a node in: the core's selector entry with its name. */
export interface ProxyGroup {
  name: string;
  type: string;
  /** Member names in the core's order. */
  all: readonly string[];
  /** The member chosen now; null when the core names none. */
  now: string | null;
}

/** What one load of the core's proxy map yields for the screen. */
export interface ProxyGroups {
  groups: readonly ProxyGroup[];
  /** Latencies the core recorded last, by entry name. */
  recorded: Delays;
}

const UNREADABLE = 'the back end answered with an unreadable list of node groups';

// The core's own catch-all selector follows the global mode, not the user's routing.
const GLOBAL = 'GLOBAL';

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function groupOf(name: string, entry: Record<string, unknown>): ProxyGroup | null {
  if (name === GLOBAL || entry.type !== 'Selector' || !Array.isArray(entry.all)) return null;
  // A member listed twice is still one node to choose.
  const all = [...new Set(entry.all.filter((member): member is string => typeof member === 'string'))];
  return { name, type: entry.type, all, now: typeof entry.now === 'string' ? entry.now : null };
}

/**
 * The groups in the order of GLOBAL's members, which is the configuration's: the map itself, once
 * parsed, lists integer-like names such as "1" first. Groups GLOBAL does not list follow as they were.
 */
function inConfigurationOrder(groups: ProxyGroup[], global: unknown): ProxyGroup[] {
  const members = isRecord(global) && Array.isArray(global.all) ? global.all : [];
  const rank = new Map<unknown, number>();
  members.forEach((member, at) => {
    if (!rank.has(member)) rank.set(member, at);
  });
  const rankOf = (group: ProxyGroup) => rank.get(group.name) ?? members.length;
  // Sorting is stable, so equal ranks keep the map's order.
  return [...groups].sort((a, b) => rankOf(a) - rankOf(b));
}

/**
 * Reads the answer of `get_proxies`: every selector with members except GLOBAL becomes a group, in
 * the configuration's order, and every entry with a history gives its last latency. The main group
 * comes first.
 */
export function readProxyGroups(answer: unknown, mainGroup: string | null): ProxyGroups {
  if (!isRecord(answer) || !isRecord(answer.proxies)) throw new Error(UNREADABLE);
  const groups: ProxyGroup[] = [];
  const recorded = new Map<string, number>();
  for (const [name, entry] of Object.entries(answer.proxies)) {
    if (!isRecord(entry)) continue;
    const group = groupOf(name, entry);
    if (group) groups.push(group);
    const delay = lastRecordedDelay({ name, history: Array.isArray(entry.history) ? entry.history : undefined });
    if (delay !== undefined) recorded.set(name, delay);
  }
  const ordered = inConfigurationOrder(groups, answer.proxies[GLOBAL]);
  return { groups: withMainGroupFirst(ordered, mainGroup), recorded };
}

/** The main group moved to the front; the others keep their order. */
export function withMainGroupFirst(groups: ProxyGroup[], mainGroup: string | null): ProxyGroup[] {
  const at = groups.findIndex((group) => group.name === mainGroup);
  if (at <= 0) return groups;
  return [groups[at], ...groups.slice(0, at), ...groups.slice(at + 1)];
}

/** The "mainGroup" of a `get_proxy_selection` answer, when it is a text. */
export function mainGroupOf(selection: unknown): string | null {
  const mainGroup = isRecord(selection) ? selection.mainGroup : null;
  return typeof mainGroup === 'string' ? mainGroup : null;
}

/** The tab to show after a load: the same group while it exists, else the first, else none. */
export function keptTab(groups: readonly ProxyGroup[], active: string | null): string | null {
  if (active !== null && groups.some((group) => group.name === active)) return active;
  return groups[0]?.name ?? null;
}

/** `known` with `fresh` written over it; `known` itself when there is nothing fresh. */
export function mergeDelays(known: Delays, fresh: Delays): Delays {
  if (fresh.size === 0) return known;
  const merged = new Map(known);
  for (const [name, delay] of fresh) merged.set(name, delay);
  return merged;
}

/** The groups with `group`'s choice set to `node`, once the core has taken it. */
export function withChoice(groups: readonly ProxyGroup[], group: string, node: string): readonly ProxyGroup[] {
  return groups.map((each) => (each.name === group ? { ...each, now: node } : each));
}
