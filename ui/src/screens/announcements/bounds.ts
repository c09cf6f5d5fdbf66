// Limits that keep a hostile announcement from freezing the window: the Markdown parser slows
// down sharply with input length and with nesting depth (a 10 kB line of "- - - …" takes seconds).

export const MAX_MARKDOWN_LENGTH = 10_000;
const MAX_MARKERS_PER_LINE = 8;
const MAX_INDENT = 24;
const MAX_GAP = 3;

// A block quote or list marker at the start of what is left of a line, with the blanks before it.
const CONTAINER_MARKER = /^([ \t]*)(>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t]))/;
const LEADING_BLANKS = /^[ \t]*/;

function boundLine(line: string): string {
  let rest = line;
  let kept = '';
  for (let markers = 0; ; markers += 1) {
    const marker = CONTAINER_MARKER.exec(rest);
    if (!marker) break;
    const [whole, blanks, sign] = marker;
    if (markers < MAX_MARKERS_PER_LINE) kept += blanks.slice(0, markers === 0 ? MAX_INDENT : MAX_GAP) + sign;
    rest = rest.slice(whole.length);
  }
  const blanks = LEADING_BLANKS.exec(rest)?.[0] ?? '';
  return kept + blanks.slice(0, MAX_INDENT) + rest.slice(blanks.length);
}

/**
 * The announcement as it is rendered: at most 10,000 characters, at most eight quote or list markers
 * opening on one line, and indentation cut to 24 blanks. Ordinary announcements pass unchanged.
 */
export function boundedMarkdown(markdown: string): string {
  let text = markdown;
  if (text.length > MAX_MARKDOWN_LENGTH) {
    // Never between the two halves of a surrogate pair.
    const end = /[\ud800-\udbff]/.test(text[MAX_MARKDOWN_LENGTH - 1]) ? MAX_MARKDOWN_LENGTH - 1 : MAX_MARKDOWN_LENGTH;
    text = `${text.slice(0, end)}…`;
  }
  return text.split('\n').map(boundLine).join('\n');
}
