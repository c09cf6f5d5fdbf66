export default {
  subtitle: '安全穿越 · 稳定无界',
  expiresTime: '到期时间',
  traffic: '流量情况',
} as const;
