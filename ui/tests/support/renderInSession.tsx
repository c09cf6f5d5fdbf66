import { QueryClientProvider } from '@tanstack/react-query';
import { renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { createI18n } from '../../src/i18n';
import { createQueryClient } from '../../src/lib/queryClient';
import { SessionProvider } from '../../src/state/session';

/** Renders a hook inside what the window gives it: translations, a query client and the session. */
export function renderInSession<Result>(hook: () => Result) {
  const client = createQueryClient();
  const i18n = createI18n();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={client}>
        <SessionProvider>{children}</SessionProvider>
      </QueryClientProvider>
    </I18nextProvider>
  );
  return renderHook(hook, { wrapper });
}
