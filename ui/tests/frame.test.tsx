// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RenderFailure } from '../src/frame/RenderFailure';
import { renderWindow } from './support/renderWindow';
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

const SIGNED_OUT = {
  discover_and_bootstrap: { value: { base: '', bootstrap: null, loggedIn: false } },
  me: { value: null },
  get_app_config: { value: { proxyMode: 'smart' } },
  is_running: { value: false },
  is_auto_launch_enabled: { value: false },
};

describe('the window', () => {
  it('remembers only the e-mail, and says so, where no credential store is reachable', async () => {
    shell.script(
      answers({
        ...SIGNED_OUT,
        login: { value: { username: 'demo', true_name: 'Demo', traffic: { total: 0, used: 0 }, class: 1, class_expire: '' } },
        save_password: { failure: 'no secure credential store is available' },
      }),
    );
    await renderWindow();
    await screen.findByRole('heading', { name: 'Sign in' });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'demo@quorvel.test' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'secret-pw' } });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Remember me' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));

    await screen.findByText(/No secure credential store is available on this computer/);
    expect(shell.callsOf('save_password').map((call) => call.args)).toEqual([
      { email: 'demo@quorvel.test', password: 'secret-pw' },
    ]);
    expect(localStorage.getItem('quorvel:saved-email')).toBe('demo@quorvel.test');
    expect(JSON.stringify(localStorage)).not.toContain('secret-pw');
  });

  it('shows a mode change that failed in the tray as an error notification, mapped', async () => {
    shell.script(answers(SIGNED_OUT));
    await renderWindow();
    await screen.findByRole('heading', { name: 'Sign in' });
    // Listeners register asynchronously over the channel.
    await new Promise((resolve) => setTimeout(resolve, 50));
    act(() => shell.emit('proxy-mode-error', 'mihomo is not ready'));
    await waitFor(() => expect(screen.getByText('Proxy program is not ready')).toBeTruthy());
  });
});
