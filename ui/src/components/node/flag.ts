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
