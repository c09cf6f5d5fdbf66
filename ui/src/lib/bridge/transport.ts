export type Unlisten = () => void;

/** One way of reaching the back end: named commands with JSON arguments, and broadcast events. */
export interface Transport {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

export type Parsed = { ok: true; value: unknown } | { ok: false };

export function parseJson(text: string): Parsed {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

// Replies shorter than this parse in no time and are not remembered.
export const REMEMBERED_REPLY_CHARS = 64 * 1024;

/**
 * Reads the replies of each command. A large reply whose text equals the command's last one (a poll
 * that found nothing new) gives the value read from it last time, so the page does not build
 * thousands of equal objects every few seconds. Values given out are shared: never change them.
 */
export function createReplyReader(): (command: string, text: string) => Parsed {
  const last = new Map<string, { text: string; parsed: Parsed }>();
  return (command, text) => {
    const remembered = last.get(command);
    if (remembered?.text === text) return remembered.parsed;
    const parsed = parseJson(text);
    if (parsed.ok && text.length >= REMEMBERED_REPLY_CHARS) last.set(command, { text, parsed });
    else last.delete(command);
    return parsed;
  };
}
