export default {
  connect: '连接',
  announcements: '公告',
  proxies: '高级分流设置',
  proxiesLocked: '启用高级模式后可进入高级分流设置',
  settings: '设置',
  logs: '日志',
  dashboard: '高级',
  panel: '管理面板',
} as const;
