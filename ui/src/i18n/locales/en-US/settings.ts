export default {
  autoConnect: 'Connect on startup',
  autoConnectDesc: 'Connect automatically after signing in on the next launch. Off by default.',
  settingUpdated: 'Setting updated',
  snapshot: 'Settings snapshot',
  lastEvent: 'Last event',
  noEvent: 'None yet',
} as const;
