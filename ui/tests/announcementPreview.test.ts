import { describe, expect, it } from 'vitest';
import { announcementPreview } from '../src/screens/announcements/preview';

describe('announcementPreview', () => {
  it.each([
    ['a heading and an emphasised word', '## 香港节点\n\n*维护*', '香港节点\n\n维护...'],
    ['every mark', '# a *b* `c` > d - e _f_ ~g~', 'a b c  d  e f g...'],
    ['a fenced block', '```bash\nquorvel --version\n```', 'bash\nquorvel version...'],
    ['nothing but marks', '## **', '...'],
    ['an empty body', '', '...'],
  ])('of %s', (_, markdown, preview) => expect(announcementPreview(markdown)).toBe(preview));

  it('keeps the first 100 characters, counting an emoji as one', () => {
    const body = `${'🇭🇰'.repeat(10)}${'香'.repeat(200)}`;
    const preview = announcementPreview(body);
    expect(Array.from(preview.slice(0, -3))).toHaveLength(100);
    expect(preview.startsWith('🇭🇰'.repeat(10))).toBe(true);
    expect(preview.endsWith('香...')).toBe(true);
  });
});
