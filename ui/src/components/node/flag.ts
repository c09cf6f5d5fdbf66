// Checked in this order, not by where the word sits in the name.
const COUNTRY_WORDS: ReadonlyArray<readonly [word: string, code: string]> = [
  ['台湾', 'tw'],
  ['日本', 'jp'],
  ['香港', 'hk'],
  ['新加坡', 'sg'],
  ['美国', 'us'],
  ['韩国', 'kr'],
  ['英国', 'gb'],
  ['德国', 'de'],
  ['法国', 'fr'],
  ['加拿大', 'ca'],
  ['澳大利亚', 'au'],
  ['印度', 'in'],
  ['巴西', 'br'],
  ['俄罗斯', 'ru'],
  ['泰国', 'th'],
  ['越南', 'vn'],
  ['马来西亚', 'my'],
  ['菲律宾', 'ph'],
  ['印尼', 'id'],
];

/** The codes a node name can give, for the images shipped with the page. */
export const FLAG_CODES: readonly string[] = COUNTRY_WORDS.map(([, code]) => code);

/** ISO 3166 two-letter code named by a node's name, or null when it names none of the known countries. */
export function flagCode(nodeName: string): string | null {
  const found = COUNTRY_WORDS.find(([word]) => nodeName.includes(word));
  return found ? found[1] : null;
}

// A flag emoji is a pair of regional indicator symbols (U+1F1E6 to U+1F1FF).
const LEADING_FLAG_EMOJI = /^(\uD83C[\uDDE6-\uDDFF]){2}\s*/;

/** The flag emoji a node name begins with, if any, and the rest of the name after it. */
export function leadingFlagEmoji(nodeName: string): { emoji: string; rest: string } | null {
  const match = LEADING_FLAG_EMOJI.exec(nodeName);
  if (!match) return null;
  const rest = nodeName.slice(match[0].length);
  return rest.trim() === '' ? null : { emoji: match[0].trim(), rest };
}

export type FlagMark = { kind: 'image'; code: string } | { kind: 'emoji'; emoji: string } | { kind: 'neutral' };

/**
 * What the flag beside a node shows: the country its name mentions, else the flag emoji the name
 * begins with, else a neutral mark.
 */
export function flagMark(nodeName: string): FlagMark {
  const code = flagCode(nodeName);
  if (code !== null) return { kind: 'image', code };
  const leading = leadingFlagEmoji(nodeName);
  return leading ? { kind: 'emoji', emoji: leading.emoji } : { kind: 'neutral' };
}

/**
 * The name as a row shows it beside its flag: a leading flag emoji is already the flag, so it is
 * not shown twice. The full name stays the row's tooltip and accessible name.
 */
export function displayedNodeName(nodeName: string): string {
  return leadingFlagEmoji(nodeName)?.rest ?? nodeName;
}
