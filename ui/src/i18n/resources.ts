import { LANGUAGES, type Language } from './language';

export type TextTable = { readonly [key: string]: string | TextTable };

// One file per namespace and language; a new namespace file is picked up without further edits.
const modules = import.meta.glob<{ default: TextTable }>('./locales/*/*.ts', { eager: true });

const LOCALE_FILE = /^\.\/locales\/([^/]+)\/([^/]+)\.ts$/;

function gather(): Record<Language, Record<string, TextTable>> {
  const tables = Object.fromEntries(LANGUAGES.map((language) => [language, {}])) as Record<
    Language,
    Record<string, TextTable>
  >;
  for (const [path, module] of Object.entries(modules)) {
    const match = LOCALE_FILE.exec(path);
    if (!match) continue;
    const [, language, namespace] = match;
    if ((LANGUAGES as readonly string[]).includes(language)) tables[language as Language][namespace] = module.default;
  }
  return tables;
}

/** Each language's namespaces, keyed by namespace name. */
export const TEXT_TABLES = gather();
