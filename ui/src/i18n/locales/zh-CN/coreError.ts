export default {
  title: '代理程序内核运行失败',
  conflictTitle: '代理程序端口冲突',
  conflictDescription: '当前程序运行与 {{programs}} 冲突。请关闭这些程序后重试，或联系客服获得支持。',
  description: '代理程序内核未能正常运行。请查看下方详情并重试；如果仍然失败，请复制错误详情并联系客服获得支持。',
  copy: '复制详情',
  copied: '错误详情已复制',
  copyFailed: '复制失败，请手动选择并复制下方详情',
  retry: '重试启动',
} as const;
