// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { createQueryClient } from '../src/lib/queryClient';
import { useAppState } from '../src/state/useAppState';
import { answers, scriptedShellPerTest } from './support/scriptedShell';

const shell = scriptedShellPerTest();

function withQueries() {
  const client = createQueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return { client, wrapper };
}

const snapshot = (proxyMode: string) => ({ value: { proxyMode, core: { ready: true, starting: false, error: null } } });

describe('useAppState', () => {
  it('keeps the last values when a poll fails or answers something unusable', async () => {
    shell.script(answers({ get_app_config: snapshot('advanced'), is_running: { value: true }, is_auto_launch_enabled: { value: true } }));
    const { wrapper, client } = withQueries();
    const { result } = renderHook(() => useAppState(), { wrapper });
    await waitFor(() => expect(result.current.state).toMatchObject({ proxyMode: 'advanced', running: true, autoLaunch: true }));

    for (const failing of [{ failure: 'read settings: denied' }, { value: {} }, { value: null }]) {
      shell.script(answers({ get_app_config: failing, is_running: { value: 'yes' }, is_auto_launch_enabled: { failure: 'x' } }));
      const before = shell.callsOf('get_app_config').length;
      act(() => result.current.refresh());
      await waitFor(() => expect(client.getQueryState(['get_app_config'])?.fetchStatus).toBe('idle'));
      expect(shell.callsOf('get_app_config').length).toBe(before + 1);
      expect(result.current.state).toMatchObject({ proxyMode: 'advanced', running: true, autoLaunch: true });
    }
  });

  it('shows the latest refresh even when an earlier one answers after it', async () => {
    shell.script(answers({ get_app_config: snapshot('smart') }));
    const { wrapper } = withQueries();
    const { result } = renderHook(() => useAppState(), { wrapper });
    await waitFor(() => expect(result.current.state.running).toBe(true));

    shell.script(() => 'hold');
    act(() => result.current.refresh());
    await waitFor(() => expect(shell.callsOf('get_app_config')).toHaveLength(2));
    act(() => result.current.refresh());
    await waitFor(() => expect(shell.callsOf('get_app_config')).toHaveLength(3));
    const [earlier, later] = shell.callsOf('get_app_config').slice(-2);
    later.answer(snapshot('global'));
    await waitFor(() => expect(result.current.state.proxyMode).toBe('global'));
    earlier.answer(snapshot('advanced'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.state.proxyMode).toBe('global');
  });

  it('refreshes at once on each state event, once however many components poll', async () => {
    shell.script(answers({ get_app_config: snapshot('smart'), is_running: { value: true }, is_auto_launch_enabled: { value: false } }));
    const { wrapper } = withQueries();
    const copies = [1, 2, 3].map(() => renderHook(() => useAppState(), { wrapper }));
    await waitFor(() => expect(copies[0].result.current.state.running).toBe(true));
    // Listeners register asynchronously over the channel.
    await new Promise((resolve) => setTimeout(resolve, 50));

    for (const event of ['proxy-mode-changed', 'mihomo-status', 'connection-changed', 'subscription-updated']) {
      const before = shell.callsOf('get_app_config').length;
      shell.script(answers({ get_app_config: snapshot(event === 'proxy-mode-changed' ? 'global' : 'smart'), is_running: { value: true }, is_auto_launch_enabled: { value: false } }));
      act(() => shell.emit(event, null));
      await new Promise((resolve) => setTimeout(resolve, 100));
      expect(shell.callsOf('get_app_config').length).toBe(before + 1);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
    for (const copy of copies) expect(copy.result.current.state.proxyMode).toBe('smart');
  });

  it('polls every two seconds', async () => {
    shell.script(answers({ get_app_config: snapshot('smart'), is_running: { value: true }, is_auto_launch_enabled: { value: false } }));
    const { wrapper } = withQueries();
    renderHook(() => useAppState(), { wrapper });
    await waitFor(() => expect(shell.callsOf('get_app_config')).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 2100));
    expect(shell.callsOf('get_app_config')).toHaveLength(2);
    expect(shell.callsOf('is_running')).toHaveLength(2);
  });
});
