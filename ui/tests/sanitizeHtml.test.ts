// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { sanitizeHtml } from '../src/lib/sanitizeHtml';

describe('sanitizeHtml', () => {
  it.each([
    ['paragraphs and emphasis', '<p>本周六 <b>01:00</b> <strong>a</strong> <i>b</i> <em>c</em> <u>d</u> <s>e</s></p>'],
    ['headings and lists', '<h3>Quorvel 3.0.11</h3><ul><li>one</li></ul><ol><li>two</li></ol>'],
    ['quotes, code and rules', '<blockquote>q</blockquote><pre><code>x = 1</code></pre><hr>'],
    ['tables', '<table><thead><tr><th colspan="2">h</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>'],
    ['a web link with a title', '<a href="https://quorvel.test/anno" title="公告">公告页</a>'],
  ])('keeps %s', (_, html) => expect(sanitizeHtml(html)).toBe(html));

  it.each([
    ['a script', '<p>hi</p><script>window.__pwned = 1</script>', '<p>hi</p>'],
    ['an event handler', '<p onclick="window.__pwned = 1">hi</p>', '<p>hi</p>'],
    ['an image with onerror', '<img src="x" onerror="window.__pwned = 1">ok', 'ok'],
    ['an iframe', '<iframe src="https://evil.test"></iframe>ok', 'ok'],
    ['a frame set', '<frameset><frame src="https://evil.test"></frameset>', ''],
    ['an object and an embed', '<object data="x.swf"></object><embed src="x.swf">ok', 'ok'],
    ['a form', '<form action="https://evil.test"><input name="p"><button>go</button></form>ok', 'gook'],
    ['a style element', '<style>body { display: none }</style>ok', 'ok'],
    ['style, class and id attributes', '<p style="position:fixed" class="fixed inset-0" id="root">ok</p>', '<p>ok</p>'],
    ['an svg with a script', '<svg><script>window.__pwned = 1</script></svg>ok', 'ok'],
    ['a meta refresh', '<meta http-equiv="refresh" content="0;url=https://evil.test">ok', 'ok'],
    ['a base element', '<base href="https://evil.test/">ok', 'ok'],
    ['a link element', '<link rel="stylesheet" href="https://evil.test/x.css">ok', 'ok'],
    ['an image', '<img src="https://tracker.test/pixel.gif">ok', 'ok'],
  ])('removes %s', (_, html, expected) => expect(sanitizeHtml(html)).toBe(expected));

  it.each([
    ['javascript:', '<a href="javascript:window.__pwned=1">x</a>'],
    ['javascript: in mixed case with a tab', '<a href="JaVa\tScript:window.__pwned=1">x</a>'],
    ['data:', '<a href="data:text/html,<script>alert(1)</script>">x</a>'],
    ['file:', '<a href="file:///etc/passwd">x</a>'],
    ['a relative path', '<a href="/user/ticket">x</a>'],
    ['mailto:', '<a href="mailto:help@quorvel.test">x</a>'],
  ])('keeps the text of a %s link but not its address', (_, html) => expect(sanitizeHtml(html)).toBe('<a>x</a>'));

  it('drops the target of a link, which would open a window of its own', () => {
    expect(sanitizeHtml('<a href="https://quorvel.test" target="_blank">x</a>')).toBe('<a href="https://quorvel.test/">x</a>');
  });
});
