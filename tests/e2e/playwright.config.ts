import { defineConfig } from '@playwright/test';

export default defineConfig({
  // smoke/ drives the real Qt window and has its own runner.
  testDir: './browser',
  globalSetup: './support/global-setup.ts',
  // One back end serves every test, and some tests change its settings.
  fullyParallel: false,
  workers: 1,
  forbidOnly: !!process.env.CI,
  reporter: 'list',
  outputDir: './test-results',
  use: {
    browserName: 'chromium',
    headless: true,
    locale: 'en-US',
    trace: 'retain-on-failure',
    launchOptions: {
      // Debian's Chromium; no browser is downloaded for these tests.
      executablePath: '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
