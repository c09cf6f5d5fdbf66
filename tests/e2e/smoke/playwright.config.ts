import { defineConfig } from '@playwright/test';

// The real Qt window, driven over its web view's remote debugging port.
// No browser is launched here: run.sh starts the program under Xvfb.
export default defineConfig({
  testDir: '.',
  fullyParallel: false,
  workers: 1,
  forbidOnly: !!process.env.CI,
  reporter: 'list',
  outputDir: '../test-results/smoke',
  // The web engine starts slowly on a loaded machine without a GPU.
  timeout: 120_000,
  expect: { timeout: 20_000 },
});
