// A peer that never sends a line feed must not grow the page's memory without end.
const MAX_UNFINISHED_CHARS = 64 * 1024;

export interface LineSplitter {
  /** The lines completed by this piece of text, without their line feeds. */
  push(text: string): string[];
}

/** Cuts streamed text at line feeds, keeping an unfinished last line until its line feed comes. */
export function createLineSplitter(maxUnfinished = MAX_UNFINISHED_CHARS): LineSplitter {
  let unfinished = '';
  return {
    push(text) {
      const lines = (unfinished + text).split('\n');
      unfinished = lines.pop() ?? '';
      if (unfinished.length > maxUnfinished) unfinished = '';
      return lines;
    },
  };
}
