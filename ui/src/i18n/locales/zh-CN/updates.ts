export default {
  detectingPlatform: '正在识别运行平台…',
  platformFailed: '无法识别运行平台：{{error}}',
  retryPlatform: '重新识别平台',
  unsupported: '当前平台暂不支持下载安装包。',
  urlUnavailable: '此平台更新地址暂不可用，请稍后重新检查。',
  checkFailed: '检查更新失败：{{error}}',
  openFailed: '无法打开下载页面：{{error}}。请重试下载。',
  checking: '正在检查更新…',
  opening: '正在打开下载页面…',
  downloadMacArm: '下载 macOS（Apple Silicon）版',
  downloadMacIntel: '下载 macOS（Intel）版',
  browserHint: '在系统浏览器中下载安装包，退出客户端后安装。',
} as const;
