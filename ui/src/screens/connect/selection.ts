import type { ProxyMode } from '../../state/types';

/** In the order the mode switch shows them. */
export const PROXY_MODES: readonly ProxyMode[] = ['smart', 'global', 'advanced'];

/** One node of the selector, as the core describes it; only these members are read here. */
export interface SelectionNode {
  name: string;
  history?: ReadonlyArray<{ delay?: unknown }>;
}

/** What the back end answers for the mode and node commands. */
export interface ProxySelection {
  mode: ProxyMode;
  mainGroup: string | null;
  selector: string | null;
  selected: string | null;
  nodes: readonly SelectionNode[];
}

/** Node name to latency in milliseconds; -1 for a failed test. A map, since any text can be a name. */
export type Delays = ReadonlyMap<string, number>;

const UNREADABLE = 'the back end answered with an unreadable node selection';

function isProxyMode(value: unknown): value is ProxyMode {
  return (PROXY_MODES as readonly unknown[]).includes(value);
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);

/** Checks a command's answer before the screen relies on it; nodes without a name are left out. */
export function parseSelection(value: unknown): ProxySelection {
  if (typeof value !== 'object' || value === null) throw new Error(UNREADABLE);
  const { mode, mainGroup, selector, selected, nodes } = value as Record<string, unknown>;
  if (!isProxyMode(mode) || !Array.isArray(nodes)) throw new Error(UNREADABLE);
  const named = nodes.every((node) => typeof node?.name === 'string')
    ? (nodes as SelectionNode[])
    : nodes.filter((node): node is SelectionNode => typeof node?.name === 'string');
  return {
    mode,
    mainGroup: textOrNull(mainGroup),
    selector: textOrNull(selector),
    selected: textOrNull(selected),
    nodes: named,
  };
}

/** The latency the core recorded last for a node: its delay when above zero, else -1; none without history. */
export function lastRecordedDelay(node: SelectionNode): number | undefined {
  const history = Array.isArray(node.history) ? node.history : [];
  if (history.length === 0) return undefined;
  const { delay } = history[history.length - 1] ?? {};
  return typeof delay === 'number' && delay > 0 ? delay : -1;
}

/**
 * Adds the recorded latency of every node that has no delay yet. Known delays stay as they are, so
 * a manual test is not overwritten by an older record. Returns `delays` itself when nothing is added.
 */
export function withRecordedDelays(delays: Delays, nodes: readonly SelectionNode[]): Delays {
  let seeded: Map<string, number> | null = null;
  for (const node of nodes) {
    if (delays.has(node.name)) continue;
    const recorded = lastRecordedDelay(node);
    if (recorded === undefined) continue;
    seeded ??= new Map(delays);
    seeded.set(node.name, recorded);
  }
  return seeded ?? delays;
}
