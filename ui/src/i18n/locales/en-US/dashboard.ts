export default {
  expires: 'Expires',
} as const;
