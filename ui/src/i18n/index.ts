import i18next, { type i18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { readStored } from '../lib/storage';
import { FALLBACK_LANGUAGE, LANGUAGE_KEY, startLanguage } from './language';
import { TEXT_TABLES } from './resources';

/** Creates the translation instance in the language chosen at start. */
export function createI18n(): i18n {
  const instance = i18next.createInstance();
  // Lets the browser pick CJK or Latin fonts for the page's language.
  instance.on('languageChanged', (language) => document.documentElement.setAttribute('lang', language));
  instance.use(initReactI18next).init({
    resources: {
      'zh-CN': { translation: TEXT_TABLES['zh-CN'] },
      'en-US': { translation: TEXT_TABLES['en-US'] },
    },
    lng: startLanguage(readStored(LANGUAGE_KEY), navigator.language),
    fallbackLng: FALLBACK_LANGUAGE,
    // React renders the substituted text as plain text, so escaping here would show entities.
    interpolation: { escapeValue: false },
    initAsync: false,
  });
  return instance;
}
