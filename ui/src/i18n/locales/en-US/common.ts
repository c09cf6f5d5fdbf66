export default {
  signOut: 'Sign out',
  ok: 'OK',
  sessionExpired: 'Session expired, please sign in again',
  accountDisabled: 'Account disabled',
  newVersionAvailable: 'New version available',
  updateNow: 'Update now',
  later: 'Later',
} as const;
