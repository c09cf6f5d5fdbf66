import { QueryClientProvider } from '@tanstack/react-query';
import { render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';

/**
 * Renders the whole window in English, as the page's entry does. The modules are loaded here, so a
 * test that has them loaded afresh (vi.resetModules) gets a page that boots anew.
 */
export async function renderWindow(): Promise<void> {
  localStorage.setItem('quorvel:language', 'en-US');
  const [{ App }, { createI18n }, { createQueryClient }] = await Promise.all([
    import('../../src/App'),
    import('../../src/i18n'),
    import('../../src/lib/queryClient'),
  ]);
  render(
    <I18nextProvider i18n={createI18n()}>
      <QueryClientProvider client={createQueryClient()}>
        <App />
      </QueryClientProvider>
    </I18nextProvider>,
  );
}
