// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { createI18n } from '../src/i18n';
import { startLanguage } from '../src/i18n/language';

describe('startLanguage', () => {
  it.each([
    [null, 'en-GB', 'en-US'],
    [null, 'en-US', 'en-US'],
    [null, 'zh-CN', 'zh-CN'],
    [null, 'zh-TW', 'zh-CN'],
    [null, 'zh', 'zh-CN'],
    [null, 'fr-FR', 'en-US'],
    [null, undefined, 'en-US'],
    ['zh-CN', 'en-US', 'zh-CN'],
    ['en-US', 'zh-CN', 'en-US'],
    ['fr-FR', 'zh-CN', 'zh-CN'],
    ['fr-FR', 'de-DE', 'en-US'],
  ])('stored %j with browser %j starts in %s', (stored, browser, expected) => {
    expect(startLanguage(stored, browser)).toBe(expected);
  });
});

describe('createI18n', () => {
  afterEach(() => {
    localStorage.clear();
    vi.restoreAllMocks();
  });

  it('starts in English on an English system with empty storage', () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-GB');
    const i18n = createI18n();
    expect(i18n.language).toBe('en-US');
    expect(i18n.t('app.subtitle')).toBe('Modern proxy client');
    expect(document.documentElement.lang).toBe('en-US');
  });

  it('starts in the stored language whatever the system language', () => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('en-US');
    localStorage.setItem('quorvel:language', 'zh-CN');
    expect(createI18n().t('app.subtitle')).toBe('现代代理客户端');
  });

  it('substitutes placeholders without HTML escaping', () => {
    localStorage.setItem('quorvel:language', 'en-US');
    expect(createI18n().t('coreError.conflictDescription', { programs: 'A&B <c>' })).toBe(
      'This app conflicts with A&B <c>. Close these programs and retry, or contact support.',
    );
  });
});
