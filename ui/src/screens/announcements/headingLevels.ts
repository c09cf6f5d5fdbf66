// The screen's title is the page's only level-one heading and a card has no heading of its own, so
// an announcement's highest heading belongs one level below the title.
export const BODY_TOP_LEVEL = 2;
const DEEPEST_LEVEL = 6;

/** What this step reads and changes of the rendered tree (hast). */
interface TreeNode {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: TreeNode[];
}

const HEADING_TAG = /^h([1-6])$/;

function writtenLevel(node: TreeNode): number | null {
  const level = node.type === 'element' ? HEADING_TAG.exec(node.tagName ?? '')?.[1] : undefined;
  return level === undefined ? null : Number(level);
}

/** The level a heading written at `level` takes when the body's highest heading is written at `top`. */
export function shiftedLevel(level: number, top: number): number {
  return Math.min(DEEPEST_LEVEL, level - top + BODY_TOP_LEVEL);
}

function headingsOf(tree: TreeNode): Array<{ node: TreeNode; level: number }> {
  const found: Array<{ node: TreeNode; level: number }> = [];
  // A list rather than recursion: quotes and lists nest as deep as the text likes.
  const pending = [tree];
  for (let node = pending.pop(); node; node = pending.pop()) {
    const level = writtenLevel(node);
    if (level !== null) found.push({ node, level });
    if (node.children) pending.push(...node.children);
  }
  return found;
}

/**
 * A rehype step that moves an announcement's headings so the highest sits at BODY_TOP_LEVEL, the
 * steps between them kept (capped at h6). Each keeps the level it was written at in
 * data-written-level, which its look follows, so a moved heading looks as written.
 */
export function rehypeHeadingsBelowTitle() {
  return (tree: TreeNode) => {
    const headings = headingsOf(tree);
    const top = headings.reduce((highest, { level }) => Math.min(highest, level), DEEPEST_LEVEL);
    for (const { node, level } of headings) {
      node.tagName = `h${shiftedLevel(level, top)}`;
      node.properties = { ...node.properties, dataWrittenLevel: level };
    }
  };
}
