// Escape sequences a terminal would act on: CSI (colours, cursor moves), OSC (titles, links, ended
// by BEL or ESC \), and the two-character ones (ESC and one printable character).
// eslint-disable-next-line no-control-regex -- matching control characters is the point
const ESCAPE_SEQUENCES = /\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[0-~])/g;
// Controls but tab and line feed, DEL and the C1 controls; carriage returns go too, so Windows
// line ends read like Unix ones.
// eslint-disable-next-line no-control-regex -- as above
const CONTROLS = /[\x00-\x08\x0b-\x1f\x7f-\x9f]/g;
// Half of a surrogate pair without its other half: what broken UTF-16 looks like after decoding.
const LONE_SURROGATES = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

const REPLACEMENT = '\ufffd';
export const CUT_MARK = '…';

/**
 * Text from outside made safe to show as plain text: no escape sequences or control characters
 * (line breaks and tabs stay), broken characters as U+FFFD, and at most `maxChars` characters,
 * followed by CUT_MARK when cut.
 */
export function displayText(text: string, maxChars: number): string {
  const clean = text.replace(ESCAPE_SEQUENCES, '').replace(CONTROLS, '').replace(LONE_SURROGATES, REPLACEMENT);
  if (clean.length <= maxChars) return clean;
  // Never cut between the halves of a pair.
  const end = /[\ud800-\udbff]/.test(clean[maxChars - 1]) ? maxChars - 1 : maxChars;
  return clean.slice(0, end) + CUT_MARK;
}
