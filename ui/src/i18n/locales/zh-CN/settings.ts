export default {
  autoConnect: '启动时自动连接',
} as const;
