export default {
  subtitle: 'Tunnel Safe. Stay Stable.',
  expiresTime: 'Expires',
  traffic: 'Traffic',
} as const;
