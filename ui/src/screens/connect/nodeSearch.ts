/**
 * The nodes whose names contain the trimmed search text, ignoring case, in their original order.
 * An empty search returns the list itself, so a cleared field costs nothing.
 */
export function matchingNodes<T extends { name: string }>(nodes: readonly T[], search: string): readonly T[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return nodes;
  return nodes.filter((node) => node.name.toLowerCase().includes(needle));
}
