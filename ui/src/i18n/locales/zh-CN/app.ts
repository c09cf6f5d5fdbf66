export default {
  title: 'Quorvel',
  subtitle: '现代代理客户端',
  tagline: '登录即可,零配置',
  connecting: '连接中...',
} as const;
