export const LANGUAGE_KEY = 'quorvel:language';
export const LANGUAGES = ['zh-CN', 'en-US'] as const;
export const FALLBACK_LANGUAGE = 'zh-CN';

export type Language = (typeof LANGUAGES)[number];

function isLanguage(value: string | null): value is Language {
  return (LANGUAGES as readonly (string | null)[]).includes(value);
}

/** The stored choice wins; otherwise a Chinese browser gets Chinese and everyone else English. */
export function startLanguage(stored: string | null, browserLanguage: string | undefined): Language {
  if (isLanguage(stored)) return stored;
  return browserLanguage?.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US';
}

export function otherLanguage(language: Language): Language {
  return language === 'zh-CN' ? 'en-US' : 'zh-CN';
}
