// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { account } from './support/account';
import { renderWindow } from './support/renderWindow';
import { answers, scriptedShellPerTest } from './support/scriptedShell';

const shell = scriptedShellPerTest();
const NOW = 1_760_000_000_000;
const STASH = {
  screen: 'logs',
  logs: { entries: [['warning', 'line before the release', NOW]], filter: 'warning', autoScroll: false },
};
const BOOT = {
  discover_and_bootstrap: { value: { base: '', bootstrap: null, loggedIn: false } },
  get_app_config: { value: { proxyMode: 'smart' } },
  is_running: { value: true },
  is_auto_launch_enabled: { value: false },
};

// jsdom lays nothing out and scrolls nothing.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
Element.prototype.scrollTo ??= () => undefined;
// The list draws the rows that fit in its box, which has to have a height for any to fit.
Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 400 });

/** Boots the window as the engine does on the page it rebuilt after releasing the renderer. */
async function bootRebuiltPage(stash: unknown) {
  Object.defineProperty(document, 'wasDiscarded', { value: true, configurable: true });
  sessionStorage.setItem('quorvel:page-stash', JSON.stringify(stash));
  localStorage.setItem('quorvel:onboarded', 'true');
  // The stash is read once, when the page's code loads.
  vi.resetModules();
  await renderWindow();
}

beforeEach(() => sessionStorage.clear());

describe('the window rebuilt after the release of its renderer', () => {
  it('reopens the logs screen as it was, and goes on adding entries', async () => {
    shell.script(answers({ ...BOOT, me: { value: account() } }));
    await bootRebuiltPage(STASH);
    await screen.findByRole('heading', { name: 'Logs' });
    expect(sessionStorage.getItem('quorvel:page-stash')).toBeNull();
    expect(screen.getByTestId('nav-logs').getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('button', { name: 'Warning' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('checkbox', { name: 'Auto-scroll' }).getAttribute('aria-checked')).toBe('false');
    await screen.findByText('line before the release');

    // Listeners register asynchronously over the channel.
    await new Promise((resolve) => setTimeout(resolve, 50));
    act(() => shell.emit('mihomo-log', { level: 'warning', message: 'line after the release' }));
    await screen.findByText('line after the release');
    const rows = within(screen.getByRole('region', { name: 'Proxy core output' })).getAllByRole('listitem');
    expect(rows.map((row) => [row.getAttribute('aria-posinset'), row.getAttribute('aria-setsize')])).toEqual([
      ['1', '2'],
      ['2', '2'],
    ]);
    expect(rows[0].textContent).toContain('line before the release');
  });

  it('starts afresh on the connect screen when it boots signed out and someone signs in', async () => {
    shell.script(answers({ ...BOOT, me: { value: null }, login: { value: account() }, delete_saved_password: { value: null } }));
    await bootRebuiltPage(STASH);
    await screen.findByRole('heading', { name: 'Sign in' });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'demo@quorvel.test' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'demo-password' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await waitFor(() => expect(screen.getByTestId('nav-connect').getAttribute('aria-current')).toBe('page'));
    expect(screen.queryByText('line before the release')).toBeNull();
  });
});
