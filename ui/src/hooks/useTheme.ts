import { useState } from 'react';
import { applyTheme, storedTheme, type Theme } from '../lib/theme';

export function useTheme(): [Theme, () => void] {
  const [theme, setTheme] = useState(storedTheme);
  const toggle = () => {
    const next = theme === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    setTheme(next);
  };
  return [theme, toggle];
}
