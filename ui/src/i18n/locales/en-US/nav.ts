export default {
  connect: 'Connect',
  announcements: 'Announcements',
  proxies: 'Advanced Routing',
  proxiesLocked: 'Enable advanced mode to open Advanced Routing',
  settings: 'Settings',
  logs: 'Logs',
  dashboard: 'Advanced',
  panel: 'Dashboard Panel',
} as const;
