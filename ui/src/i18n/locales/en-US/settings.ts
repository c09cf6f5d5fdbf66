export default {
  autoConnect: 'Connect on startup',
} as const;
