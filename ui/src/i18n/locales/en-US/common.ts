export default {
  signOut: 'Sign out',
  ok: 'OK',
  sessionExpired: 'Session expired, please sign in again',
  accountDisabled: 'Account disabled',
} as const;
