export default {
  search: '搜索节点...',
  timeout: '超时',
  testDelay: '测延迟',
  testing: '测试中...',
} as const;
