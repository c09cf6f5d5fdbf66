import { readStored, writeStored } from './storage';

// index.html reads the same key before the first paint.
export const THEME_KEY = 'quorvel:theme';

export type Theme = 'dark' | 'light';

export function storedTheme(): Theme {
  return readStored(THEME_KEY) === 'dark' ? 'dark' : 'light';
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
  writeStored(THEME_KEY, theme);
}
