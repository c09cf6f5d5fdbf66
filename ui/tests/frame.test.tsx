// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/App';
import { RenderFailure } from '../src/frame/RenderFailure';
import { createI18n } from '../src/i18n';
import { createQueryClient } from '../src/lib/queryClient';
import { answers, scriptedShellPerTest } from './support/scriptedShell';

const shell = scriptedShellPerTest();

// jsdom lays nothing out; the form's checkbox only asks to be told about size changes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

describe('the rendering-failure view', () => {
  it('shows the failure and renders again on "Try again"', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let broken = true;
    function Fragile() {
      if (broken) throw new Error('cannot read "nodes" of undefined');
      return <p>recovered</p>;
    }
    render(
      <RenderFailure>
        <Fragile />
      </RenderFailure>,
    );
    expect(screen.getByRole('heading', { name: 'Something went wrong' })).toBeTruthy();
    expect(screen.getByText('cannot read "nodes" of undefined')).toBeTruthy();
    expect(screen.getByText(/at Fragile/)).toBeTruthy();

    broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('recovered')).toBeTruthy();
  });
});

describe('the window', () => {
  it('shows a mode change that failed in the tray as an error notification, mapped', async () => {
    localStorage.setItem('quorvel:language', 'en-US');
    shell.script(
      answers({
        discover_and_bootstrap: { value: { base: '', bootstrap: null, loggedIn: false } },
        me: { value: null },
        get_app_config: { value: { proxyMode: 'smart' } },
        is_running: { value: false },
        is_auto_launch_enabled: { value: false },
      }),
    );
    render(
      <I18nextProvider i18n={createI18n()}>
        <QueryClientProvider client={createQueryClient()}>
          <App />
        </QueryClientProvider>
      </I18nextProvider>,
    );
    await screen.findByRole('heading', { name: 'Sign in' });
    // Listeners register asynchronously over the channel.
    await new Promise((resolve) => setTimeout(resolve, 50));
    act(() => shell.emit('proxy-mode-error', 'mihomo is not ready'));
    await waitFor(() => expect(screen.getByText('Proxy program is not ready')).toBeTruthy());
  });
});
