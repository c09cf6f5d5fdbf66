const zhCN = {
  app: {
    title: 'Quorvel',
    subtitle: '现代代理客户端',
    tagline: '登录即可,零配置',
    connecting: '连接中...',
  },
  sidebar: {
    subtitle: '安全穿越 · 稳定无界',
    expiresTime: '到期时间',
    traffic: '流量情况',
  },
  nav: {
    connect: '连接',
    announcements: '公告',
    proxies: '高级分流设置',
    proxiesLocked: '启用高级模式后可进入高级分流设置',
    settings: '设置',
    logs: '日志',
    dashboard: '高级',
    panel: '管理面板',
  },
  common: {
    signOut: '退出登录',
    ok: '确定',
  },
  coreError: {
    title: '代理程序内核运行失败',
    conflictTitle: '代理程序端口冲突',
    conflictDescription: '当前程序运行与 {{programs}} 冲突。请关闭这些程序后重试，或联系客服获得支持。',
    description: '代理程序内核未能正常运行。请查看下方详情并重试；如果仍然失败，请复制错误详情并联系客服获得支持。',
    copy: '复制详情',
    copied: '错误详情已复制',
    copyFailed: '复制失败，请手动选择并复制下方详情',
    retry: '重试启动',
  },
  proxies: {
    timeout: '超时',
    testDelay: '测延迟',
    testing: '测试中...',
  },
  settings: {
    autoConnect: '启动时自动连接',
    autoConnectDesc: '下次启动并登录成功后自动连接，默认关闭',
    settingUpdated: '设置已更新',
    snapshot: '设置快照',
    lastEvent: '最近事件',
    noEvent: '暂无',
  },
};

type TextTable<T> = { [K in keyof T]: T[K] extends string ? string : TextTable<T[K]> };

/** Every language table has exactly the keys of the Chinese one. */
export type Messages = TextTable<typeof zhCN>;

export default zhCN satisfies Messages;
