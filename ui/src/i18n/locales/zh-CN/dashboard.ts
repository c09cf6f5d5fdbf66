export default {
  expires: '到期',
} as const;
