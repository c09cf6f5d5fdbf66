export default {
  title: '登录',
  subtitle: '输入您的账号信息以继续',
  email: '邮箱',
  password: '密码',
  submit: '登录',
  submitting: '登录中...',
  remember: '记住密码',
  secure: '安全穿越 · 稳定无界',
  emailOnly: '本机没有可用的安全凭据存储，只记住了邮箱，密码未保存。',
} as const;
