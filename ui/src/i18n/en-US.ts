import type { Messages } from './zh-CN';

const enUS: Messages = {
  app: {
    title: 'Quorvel',
    subtitle: 'Modern proxy client',
    tagline: 'Sign in, zero config',
    connecting: 'Connecting...',
  },
  sidebar: {
    subtitle: 'Tunnel Safe. Stay Stable.',
    expiresTime: 'Expires',
    traffic: 'Traffic',
  },
  nav: {
    connect: 'Connect',
    announcements: 'Announcements',
    proxies: 'Advanced Routing',
    proxiesLocked: 'Enable advanced mode to open Advanced Routing',
    settings: 'Settings',
    logs: 'Logs',
    dashboard: 'Advanced',
    panel: 'Dashboard Panel',
  },
  common: {
    signOut: 'Sign out',
    ok: 'OK',
  },
  coreError: {
    title: 'Proxy program failed',
    conflictTitle: 'Proxy port conflict',
    conflictDescription: 'This app conflicts with {{programs}}. Close these programs and retry, or contact support.',
    description:
      'The proxy program could not run normally. Review the details and retry. If it still fails, copy the error details and contact support.',
    copy: 'Copy details',
    copied: 'Error details copied',
    copyFailed: 'Copy failed. Select and copy the details manually.',
    retry: 'Retry startup',
  },
  proxies: {
    timeout: 'timeout',
    testDelay: 'Test Delay',
    testing: 'Testing...',
  },
  settings: {
    autoConnect: 'Connect on startup',
    autoConnectDesc: 'Connect automatically after signing in on the next launch. Off by default.',
    settingUpdated: 'Setting updated',
    snapshot: 'Settings snapshot',
    lastEvent: 'Last event',
    noEvent: 'None yet',
  },
};

export default enUS;
