export default {
  title: 'Quorvel',
  subtitle: 'Modern proxy client',
  tagline: 'Sign in, zero config',
  connecting: 'Connecting...',
} as const;
