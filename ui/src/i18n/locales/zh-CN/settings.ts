export default {
  autoConnect: '启动时自动连接',
  autoConnectDesc: '下次启动并登录成功后自动连接，默认关闭',
  settingUpdated: '设置已更新',
  snapshot: '设置快照',
  lastEvent: '最近事件',
  noEvent: '暂无',
} as const;
