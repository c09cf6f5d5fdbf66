export default {
  downloadWindows: 'Download for Windows',
  title: 'About',
  guiDesc: 'Tunnel Safe. Stay Stable.',
  appVersion: 'App version',
  mihomoCore: 'Proxy core',
  updateAvailable: 'Update available',
  new: 'new',
  updateDesc: 'A newer version is available',
} as const;
