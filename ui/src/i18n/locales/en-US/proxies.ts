export default {
  search: 'Search nodes...',
  timeout: 'timeout',
  testDelay: 'Test Delay',
  testing: 'Testing...',
} as const;
