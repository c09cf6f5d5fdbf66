export const FALLBACK_ERROR_TEXT = 'Command failed';

// Applied in order: the longer phrases must run before the single words they contain.
const REPLACEMENTS: ReadonlyArray<readonly [words: string, replacement: string]> = [
  ['mihomo has no available subscription nodes', 'No proxy nodes are currently available'],
  ['mihomo is not ready', 'Proxy program is not ready'],
  ['mihomo rejected the subscription configuration', 'Proxy program rejected the node list configuration'],
  ['mihomo', 'proxy program'],
  ['subscriptions', 'node lists'],
  ['subscription', 'node list'],
  ['proxy groups', 'node groups'],
  ['proxy group', 'node group'],
  ['clash', 'proxy'],
];

const RULES = REPLACEMENTS.map(([words, replacement]) => ({
  pattern: new RegExp(`\\b${words}\\b`, 'gi'),
  replacement,
}));

/** The back end's own text of a failure, unmapped; undefined when it carries none. */
export function failureMessage(failure: unknown): string | undefined {
  if (typeof failure === 'string') return failure;
  if (typeof failure === 'object' && failure !== null && 'message' in failure) {
    const { message } = failure as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return undefined;
}

// An empty text tells the user nothing, so it counts as no text.
function usableMessage(failure: unknown): string | undefined {
  const message = failureMessage(failure);
  return message?.trim() ? message : undefined;
}

/** Turns a command failure into the text shown to the user. */
export function errorText(failure: unknown): string {
  const message = usableMessage(failure);
  if (message === undefined) return FALLBACK_ERROR_TEXT;
  return RULES.reduce((text, { pattern, replacement }) => text.replace(pattern, replacement), message);
}

/** The back end's text as it came, for the places that show it unmapped. */
export function rawErrorText(failure: unknown): string {
  return usableMessage(failure) ?? FALLBACK_ERROR_TEXT;
}
