const PREVIEW_LENGTH = 100;
// Markdown's marks, dropped so the preview reads as plain words.
const MARKS = /[#*`>\-_~]/g;

/** The collapsed card's text: the body without Markdown marks, cut to 100 characters, then "...". */
export function announcementPreview(markdown: string): string {
  const text = markdown.replace(MARKS, '').trim();
  // By code point, so an emoji or a CJK extension character is never cut in half.
  return `${Array.from(text).slice(0, PREVIEW_LENGTH).join('')}...`;
}
