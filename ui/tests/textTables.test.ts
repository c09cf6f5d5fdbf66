import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { TEXT_TABLES, type TextTable } from '../src/i18n/resources';
import { SCREEN_IDS } from '../src/screens/registry';

const SOURCE_DIR = join(__dirname, '..', 'src');

function keysOf(table: TextTable, prefix = ''): string[] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'string' ? [`${prefix}${key}`] : keysOf(value, `${prefix}${key}.`),
  );
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) ? [path] : [];
  });
}

// t('ns.key') and t("ns.key"), with or without options after the key.
const LITERAL_KEY = /\bt\(\s*(['"])([A-Za-z]+\.[A-Za-z0-9_.]+)\1/g;

function usedKeys(): Map<string, string> {
  const used = new Map<string, string>();
  for (const file of sourceFiles(SOURCE_DIR)) {
    for (const match of readFileSync(file, 'utf8').matchAll(LITERAL_KEY)) used.set(match[2], file);
  }
  return used;
}

const zh = new Set(keysOf(TEXT_TABLES['zh-CN']));
const en = new Set(keysOf(TEXT_TABLES['en-US']));

describe('text tables', () => {
  it('have the same keys in both languages', () => {
    expect([...zh].filter((key) => !en.has(key))).toEqual([]);
    expect([...en].filter((key) => !zh.has(key))).toEqual([]);
  });

  it('have no empty texts', () => {
    const empty = (['zh-CN', 'en-US'] as const).flatMap((language) =>
      keysOf(TEXT_TABLES[language]).filter((key) => {
        const text = key.split('.').reduce<TextTable | string>((node, part) => (node as TextTable)[part], TEXT_TABLES[language]);
        return typeof text !== 'string' || text.trim() === '';
      }),
    );
    expect(empty).toEqual([]);
  });

  it('hold every key the window uses, in both languages', () => {
    const used = usedKeys();
    expect(used.size).toBeGreaterThan(5);
    const missing = [...used].filter(([key]) => !zh.has(key) || !en.has(key)).map(([key, file]) => `${key} (${file})`);
    expect(missing).toEqual([]);
  });

  it('name every screen of the navigation', () => {
    expect(SCREEN_IDS.filter((id) => !zh.has(`nav.${id}`) || !en.has(`nav.${id}`))).toEqual([]);
  });
});
