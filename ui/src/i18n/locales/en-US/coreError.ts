export default {
  title: 'Proxy program failed',
  conflictTitle: 'Proxy port conflict',
  conflictDescription: 'This app conflicts with {{programs}}. Close these programs and retry, or contact support.',
  description:
    'The proxy program could not run normally. Review the details and retry. If it still fails, copy the error details and contact support.',
  copy: 'Copy details',
  copied: 'Error details copied',
  copyFailed: 'Copy failed. Select and copy the details manually.',
  retry: 'Retry startup',
} as const;
