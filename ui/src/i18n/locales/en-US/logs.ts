export default {
  title: 'Logs',
  subtitle: 'Proxy core output',
  autoScroll: 'Auto-scroll',
  clear: 'Clear',
  levelAll: 'All',
  levelFilter: 'Level',
  levelInfo: 'Info',
  levelWarning: 'Warning',
  levelError: 'Error',
  empty: 'No log output. Start the proxy to begin streaming.',
} as const;
