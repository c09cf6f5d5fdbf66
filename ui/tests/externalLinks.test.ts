import { describe, expect, it } from 'vitest';
import { externalHref } from '../src/lib/externalLinks';

describe('externalHref', () => {
  it.each([
    ['https://quorvel.test/help', 'https://quorvel.test/help'],
    ['http://quorvel.test', 'http://quorvel.test/'],
    ['HTTPS://Quorvel.Test/a b', 'https://quorvel.test/a%20b'],
  ])('follows %s as %s', (href, followed) => expect(externalHref(href)).toBe(followed));

  it.each([
    'javascript:alert(1)',
    ' javascript:alert(1)',
    'JAVASCRIPT:alert(1)',
    'data:text/html,<script>alert(1)</script>',
    'vbscript:msgbox(1)',
    'file:///etc/passwd',
    'mailto:help@quorvel.test',
    'quorvel://app/',
    '/relative/path',
    '#top',
    '//quorvel.test/protocol-relative',
    'https://',
    '',
    null,
    undefined,
  ])('does not follow %j', (href) => expect(externalHref(href)).toBeNull());
});
