export default {
  downloadWindows: '下载 Windows 版',
  title: '关于',
  guiDesc: '安全穿越 · 稳定无界',
  appVersion: '应用版本',
  mihomoCore: '代理程序内核',
  updateAvailable: '有新版本',
  new: '新',
  updateDesc: '有新版本可用',
} as const;
