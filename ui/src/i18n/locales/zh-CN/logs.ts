export default {
  title: '日志',
  subtitle: '代理程序输出',
  autoScroll: '自动滚动',
  clear: '清空',
  levelAll: '全部',
  levelFilter: '级别',
  levelInfo: '信息',
  levelWarning: '警告',
  levelError: '错误',
  empty: '暂无日志输出。启动代理程序后开始接收。',
} as const;
