export default {
  signOut: '退出登录',
  ok: '确定',
  sessionExpired: '会话已过期,请重新登录',
  accountDisabled: '账号已被禁用',
} as const;
