import { Globe } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { LANGUAGE_KEY, otherLanguage, type Language } from '../i18n/language';
import { writeStored } from '../lib/storage';

export function LanguageToggle() {
  const { i18n } = useTranslation();
  const language = i18n.language as Language;
  const toggle = () => {
    const next = otherLanguage(language);
    void i18n.changeLanguage(next);
    writeStored(LANGUAGE_KEY, next);
  };
  return (
    <button
      type="button"
      onClick={toggle}
      aria-label="Toggle language"
      title="Toggle language"
      className="flex items-center gap-1 rounded-md p-2 text-xs font-medium text-muted-foreground hover:bg-muted hover:text-foreground"
    >
      <Globe className="h-4 w-4" />
      <span>{language === 'zh-CN' ? 'EN' : '中'}</span>
    </button>
  );
}
