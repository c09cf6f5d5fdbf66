import { describe, expect, it } from 'vitest';
import { boundedMarkdown, MAX_MARKDOWN_LENGTH } from '../src/screens/announcements/bounds';

describe('boundedMarkdown', () => {
  it.each([
    ['headings, lists and code', '## 客户端 3.0.11 已发布\n\n- 节点列表\n  - 子项\n    1. 第三层\n\n```bash\nquorvel --version\n```\n'],
    ['quotes and emphasis', '> **注意**：*April 30*\n> > 引用中的引用\n\n---\n\n- - -'],
    ['indented code', '    four spaces of code\n\tand a tab'],
    ['a numbered list', '1. one\n2. two\n10) ten'],
    ['emphasis that looks like a list', '*a* and * b'],
  ])('leaves %s as it is', (_, markdown) => expect(boundedMarkdown(markdown)).toBe(markdown));

  it.each([
    ['list markers', '- '.repeat(4000) + 'x', '- - - - - - - - x'],
    ['quote markers', '>'.repeat(5000) + ' x', '>>>>>>>> x'],
    ['quotes and lists', '> - '.repeat(100) + 'x', '> - > - > - > - x'],
    ['ordered markers', '1. '.repeat(100) + 'x', '1. 1. 1. 1. 1. 1. 1. 1. x'],
  ])('opens at most eight containers on a line: %s', (_, markdown, bounded) => expect(boundedMarkdown(markdown)).toBe(bounded));

  it('cuts indentation to 24 blanks, before markers and before text', () => {
    const markdown = `${' '.repeat(200)}- deep\n${'\t'.repeat(50)}text`;
    expect(boundedMarkdown(markdown)).toBe(`${' '.repeat(24)}- deep\n${'\t'.repeat(24)}text`);
  });

  it('keeps the first 10,000 characters and marks the cut, never inside a surrogate pair', () => {
    const long = 'a'.repeat(MAX_MARKDOWN_LENGTH * 3);
    expect(boundedMarkdown(long)).toBe(`${'a'.repeat(MAX_MARKDOWN_LENGTH)}…`);
    const emoji = `${'a'.repeat(MAX_MARKDOWN_LENGTH - 1)}🔔🔔`;
    expect(boundedMarkdown(emoji)).toBe(`${'a'.repeat(MAX_MARKDOWN_LENGTH - 1)}…`);
    expect(boundedMarkdown('a'.repeat(MAX_MARKDOWN_LENGTH))).toBe('a'.repeat(MAX_MARKDOWN_LENGTH));
  });
});
