export default {
  detectingPlatform: 'Identifying your platform…',
  platformFailed: 'Could not identify your platform: {{error}}',
  retryPlatform: 'Retry platform detection',
  unsupported: 'Downloads are not available for this platform yet.',
  urlUnavailable: 'The update URL for this platform is unavailable. Please check again later.',
  checkFailed: 'Could not check for updates: {{error}}',
  openFailed: 'Could not open the download page: {{error}}. Please retry the download.',
  checking: 'Checking for updates…',
  opening: 'Opening the download page…',
  downloadMacArm: 'Download for macOS (Apple Silicon)',
  downloadMacIntel: 'Download for macOS (Intel)',
  browserHint: 'Download the installer in your browser, then quit the app before installing.',
} as const;
