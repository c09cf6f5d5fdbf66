export default {
  title: 'Sign in',
  subtitle: 'Enter your credentials to continue',
  email: 'Email',
  password: 'Password',
  submit: 'Sign in',
  submitting: 'Signing in...',
  remember: 'Remember me',
  secure: 'Tunnel Safe. Stay Stable.',
  emailOnly: 'No secure credential store is available on this computer: only your email is remembered, not your password.',
} as const;
