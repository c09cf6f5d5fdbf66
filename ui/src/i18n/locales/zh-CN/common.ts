export default {
  signOut: '退出登录',
  ok: '确定',
  sessionExpired: '会话已过期,请重新登录',
  accountDisabled: '账号已被禁用',
  newVersionAvailable: '发现新版本',
  updateNow: '立即更新',
  later: '暂不升级',
} as const;
