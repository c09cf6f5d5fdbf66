/**
 * Finds the nodes whose names contain the trimmed search text, ignoring case, in their original
 * order. An empty search returns the list itself, so a cleared field costs nothing. The names are
 * lowered once, when the list opens, so that a keystroke in a long list only compares.
 */
export function nodeMatcher<T extends { name: string }>(nodes: readonly T[]): (search: string) => readonly T[] {
  const names = nodes.map((node) => node.name.toLowerCase());
  return (search) => {
    const needle = search.trim().toLowerCase();
    if (needle === '') return nodes;
    return nodes.filter((_, index) => names[index].includes(needle));
  };
}
