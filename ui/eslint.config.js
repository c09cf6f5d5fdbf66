import js from '@eslint/js';
import compat from 'eslint-plugin-compat';
import reactHooks from 'eslint-plugin-react-hooks';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The page runs in Qt 6.4's web engine, Chromium 102 (browserslist in package.json). The compat
// plugin checks globals and instance methods; these static members and the CSS below slip past it.
const NEWER_STATICS = [
  ['AbortSignal', 'timeout', 'Chromium 103'],
  ['AbortSignal', 'any', 'Chromium 116'],
  ['URL', 'canParse', 'Chromium 120'],
  ['Object', 'groupBy', 'Chromium 117'],
  ['Map', 'groupBy', 'Chromium 117'],
  ['Promise', 'withResolvers', 'Chromium 119'],
  ['Array', 'fromAsync', 'Chromium 121'],
];
const NEWER_CSS = /(^|[^\w-])(\d*dvh|\d*svh|\d*lvh|:has\(|@container|color-mix\(|oklch\()/;

export default tseslint.config(
  { ignores: ['dist'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    ...compat.configs['flat/recommended'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-properties': [
        'error',
        ...NEWER_STATICS.map(([object, property, since]) => ({
          object,
          property,
          message: `${object}.${property} needs ${since}; the web view is Chromium 102`,
        })),
      ],
      'no-restricted-syntax': [
        'error',
        {
          selector: `Literal[value=${NEWER_CSS}]`,
          message: 'this CSS is newer than the web view (Chromium 102)',
        },
        {
          selector: `TemplateElement[value.raw=${NEWER_CSS}]`,
          message: 'this CSS is newer than the web view (Chromium 102)',
        },
        {
          selector: 'ForOfStatement[await=true]',
          message: 'async iteration of streams is newer than the web view (Chromium 102)',
        },
      ],
    },
  },
  {
    files: ['tests/**/*.{ts,tsx}', '*.config.{js,ts}'],
    languageOptions: { globals: globals.node },
  },
);
