/// <reference types="vitest/config" />
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin, type ProxyOptions } from 'vite';

// The bridge address and token stay on the server side: the bundle only ever talks to /bridge.
function bridgeProxy(): Record<string, ProxyOptions> | undefined {
  const target = process.env.QUORVEL_BRIDGE_URL;
  const token = process.env.QUORVEL_BRIDGE_TOKEN;
  if (!target || !token) return undefined;
  return {
    '/bridge': {
      target,
      rewrite: (path) => path.replace(/^\/bridge/, ''),
      headers: { Authorization: `Bearer ${token}` },
    },
  };
}

const proxy = bridgeProxy();

// rehype-highlight falls back to lowlight's 37 "common" grammars, which are bundled even when it is
// given its own languages; an empty set takes their place.
function withoutCommonGrammars(): Plugin {
  const empty = fileURLToPath(new URL('./src/lib/noGrammars.ts', import.meta.url));
  return {
    name: 'without-common-grammars',
    enforce: 'pre',
    resolveId(source, importer) {
      const fromLowlight = importer?.replace(/\\/g, '/').includes('/node_modules/lowlight/') ?? false;
      return fromLowlight && source === './lib/common.js' ? empty : null;
    },
  };
}

export default defineConfig({
  // The Qt shell serves the page from quorvel://app/, so asset URLs must be relative.
  base: './',
  plugins: [react(), withoutCommonGrammars()],
  build: {
    // The Qt 6.4 web view is Chromium 102.
    target: 'chrome102',
  },
  server: { proxy },
  preview: { proxy },
  test: {
    include: ['tests/**/*.test.{ts,tsx}'],
    environment: 'node',
  },
});
