// @vitest-environment jsdom
import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AnnouncementMarkdown } from '../src/screens/announcements/AnnouncementMarkdown';
import { answers, scriptedShellPerTest } from './support/scriptedShell';

const shell = scriptedShellPerTest();

function renderMarkdown(markdown: string) {
  return render(<AnnouncementMarkdown markdown={markdown} />).container;
}

describe('AnnouncementMarkdown', () => {
  it('renders headings, emphasis, lists and highlighted code', () => {
    const body = renderMarkdown('## 标题\n\n**粗体** *斜体*\n\n- 一\n- 二\n\n```yaml\nrules:\n  - MATCH,DIRECT\n```');
    expect(body.querySelector('h2')?.textContent).toBe('标题');
    expect(body.querySelector('strong')?.textContent).toBe('粗体');
    expect(body.querySelectorAll('li')).toHaveLength(2);
    expect(body.querySelector('pre code.hljs.language-yaml .hljs-attr')?.textContent).toBe('rules:');
  });

  // Each heading as [tag, level written]; the screen's title is the page's h1.
  it.each<[string, string, Array<[string, string]>]>([
    ['a level-one heading moves below the title', '# 标题\n\n正文', [['H2', '1']]],
    ['the steps between levels stay', '# A\n\n## B\n\n### C\n\n## D', [['H2', '1'], ['H3', '2'], ['H4', '3'], ['H3', '2']]],
    ['a body starting at level two stays as written', '## A\n\n### B', [['H2', '2'], ['H3', '3']]],
    ['a body starting lower moves up, skipping no level', '### A\n\n#### B', [['H2', '3'], ['H3', '4']]],
    ['moved headings stop at h6', '# A\n\n##### B\n\n###### C', [['H2', '1'], ['H6', '5'], ['H6', '6']]],
    ['headings inside quotes and lists count too', '> # A\n\n- ## B\n\nSetext\n===', [['H2', '1'], ['H3', '2'], ['H2', '1']]],
  ])('%s', (_, markdown, expected) => {
    const headings = renderMarkdown(markdown).querySelectorAll('h1, h2, h3, h4, h5, h6');
    expect([...headings].map((heading) => [heading.tagName, heading.getAttribute('data-written-level')])).toEqual(expected);
  });

  it('leaves a body without headings without any', () => {
    expect(renderMarkdown('plain **text**').querySelector('h1, h2, h3, h4, h5, h6, [data-written-level]')).toBeNull();
  });

  it.each([
    ['a script', '<script>window.__pwned = 1</script>\n\nafter'],
    ['an iframe', '<iframe src="https://evil.test"></iframe>\n\nafter'],
    ['an inline image with onerror', 'before <img src=x onerror="window.__pwned = 1"> after'],
  ])('ignores raw HTML: %s', (_, markdown) => {
    const body = renderMarkdown(markdown);
    expect(body.querySelector('script, iframe, img')).toBeNull();
    expect(body.textContent).toMatch(/after$/);
    expect(body.textContent).not.toMatch(/<|pwned/);
  });

  it('opens a web link in the browser and follows no other kind', async () => {
    shell.script(answers({ open_external: { value: null } }));
    const body = renderMarkdown('[help](https://quorvel.test/help) [bad](javascript:window.__pwned=1) [mail](mailto:a@b.c)');
    const links = body.querySelectorAll('a');
    expect([...links].map((link) => link.getAttribute('href'))).toEqual(['https://quorvel.test/help']);

    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    links[0].dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    for (const text of ['bad', 'mail']) fireEvent.click([...body.querySelectorAll('span')].find((span) => span.textContent === text)!);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(shell.callsOf('open_external').map((call) => call.args)).toEqual([{ url: 'https://quorvel.test/help' }]);
  });

  it('shows only web images, without sending the page address', () => {
    const body = renderMarkdown('![banner](https://cdn.quorvel.test/b.png) ![x](javascript:alert(1)) ![y](file:///etc/passwd)');
    const images = body.querySelectorAll('img');
    expect(images).toHaveLength(1);
    expect(images[0].getAttribute('src')).toBe('https://cdn.quorvel.test/b.png');
    expect(images[0].getAttribute('referrerpolicy')).toBe('no-referrer');
  });
});
