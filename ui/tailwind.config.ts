import type { Config } from 'tailwindcss';

// Hex only: the Chromium 102 web view has no oklch() or color-mix().
export default {
  content: ['./index.html', './src/**/*.{ts,tsx}'],
  darkMode: 'class',
  theme: {
    extend: {
      colors: {
        primary: '#6993ff',
        accent: '#46c24f',
        warning: '#f5a420',
        destructive: '#e7000b',
        // Red for text: the token itself on light backgrounds, a lighter red that stays readable on dark ones.
        'destructive-text': 'var(--destructive-text)',
        background: 'var(--background)',
        foreground: 'var(--foreground)',
        card: 'var(--card)',
        muted: 'var(--muted)',
        'muted-foreground': 'var(--muted-foreground)',
        border: 'var(--border)',
      },
    },
  },
} satisfies Config;
