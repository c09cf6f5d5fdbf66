export default {
  title: '公告',
  subtitle: '最新动态与优惠信息',
  empty: '暂无公告',
  latest: '最新',
  expand: '展开',
  collapse: '收起',
  count: '条',
} as const;
