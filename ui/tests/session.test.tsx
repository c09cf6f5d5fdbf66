// @vitest-environment jsdom
import { act, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useSession } from '../src/state/session';
import { useAccountFeed } from '../src/state/useAccountFeed';
import { renderInSession } from './support/renderInSession';
import { answers, scriptedShellPerTest, type Answer } from './support/scriptedShell';

const EMAIL = 'demo@quorvel.test';
const ACCOUNT = { username: 'demo', true_name: 'Demo', traffic: { total: 0, used: 0 }, class: 1, class_expire: '' };
const BOOT: Record<string, Answer> = {
  discover_and_bootstrap: { value: { base: 'http://x', bootstrap: null, loggedIn: false } },
  me: { value: null },
  logout: { value: null },
};

const shell = scriptedShellPerTest();

function renderSession() {
  return renderInSession(() => ({ session: useSession(), feeds: [useAccountFeed(), useAccountFeed()] }));
}

describe('boot', () => {
  it.each([
    ['no remembered e-mail', {}, {}, 'login', { login: 0, delete_saved_password: 0 }],
    ['a session the back end still holds', {}, { me: { value: ACCOUNT } }, 'ready', { login: 0 }],
    [
      'remembered credentials the service accepts',
      { 'quorvel:saved-email': EMAIL },
      { get_saved_password: { value: 'pw' }, login: { value: ACCOUNT } },
      'ready',
      { login: 1, delete_saved_password: 0 },
    ],
    [
      'a remembered password the service refuses',
      { 'quorvel:saved-email': EMAIL },
      { get_saved_password: { value: 'pw' }, login: { failure: 'CODE:400:邮箱或密码错误' }, delete_saved_password: { value: null } },
      'login',
      { login: 1, delete_saved_password: 1 },
    ],
    [
      'a remembered password while the service fails',
      { 'quorvel:saved-email': EMAIL },
      { get_saved_password: { value: 'pw' }, login: { failure: 'CODE:500:网络连接异常' } },
      'login',
      { login: 1, delete_saved_password: 0 },
    ],
    [
      'a remembered password while offline',
      { 'quorvel:saved-email': EMAIL },
      { get_saved_password: { value: 'pw' }, login: { failure: 'network: connection timed out' } },
      'login',
      { login: 1, delete_saved_password: 0 },
    ],
    [
      'no credential store',
      { 'quorvel:saved-email': EMAIL },
      { get_saved_password: { value: null } },
      'login',
      { login: 0 },
    ],
  ] as const)('with %s', async (_, stored, table, phase, counts) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    shell.script(answers({ ...BOOT, ...table }));
    const { result } = renderSession();
    await waitFor(() => expect(result.current.session.phase).toBe(phase));
    for (const [command, count] of Object.entries(counts)) expect(shell.callsOf(command), command).toHaveLength(count);
    expect(shell.callsOf('discover_and_bootstrap')).toHaveLength(1);
    // The e-mail stays remembered whatever became of the password.
    expect(localStorage.getItem('quorvel:saved-email')).toBe((stored as Record<string, string>)['quorvel:saved-email'] ?? null);
    for (const call of shell.callsOf('delete_saved_password')) expect(call.args).toEqual({ email: EMAIL });
  });

  it('moves a password from page storage into the credential store and signs in with it', async () => {
    localStorage.setItem('quorvel:saved-email', EMAIL);
    localStorage.setItem('quorvel:saved-password', 'old-pw');
    shell.script(answers({ ...BOOT, save_password: { value: null }, login: { value: ACCOUNT } }));
    const { result } = renderSession();
    await waitFor(() => expect(result.current.session.phase).toBe('ready'));
    expect(localStorage.getItem('quorvel:saved-password')).toBeNull();
    expect(shell.callsOf('save_password').map((call) => call.args)).toEqual([{ email: EMAIL, password: 'old-pw' }]);
    expect(shell.callsOf('login').map((call) => call.args)).toEqual([{ username: EMAIL, password: 'old-pw' }]);
  });

  it('shows a boot failure on the sign-in page, as the back end wrote it', async () => {
    shell.script(answers({ ...BOOT, discover_and_bootstrap: { failure: 'discovery: discovery completely failed (all relays + fallback)' } }));
    const { result } = renderSession();
    await waitFor(() => expect(result.current.session.phase).toBe('login'));
    expect(result.current.session.error).toBe('discovery: discovery completely failed (all relays + fallback)');
  });
});

describe('sign-in', () => {
  it('ignores a sign-in while another is running, and keeps a refusal unmapped', async () => {
    shell.script(answers(BOOT));
    const { result } = renderSession();
    await waitFor(() => expect(result.current.session.phase).toBe('login'));

    let first: Promise<boolean> | undefined;
    let second: Promise<boolean> | undefined;
    act(() => {
      first = result.current.session.signIn(EMAIL, 'a');
      second = result.current.session.signIn(EMAIL, 'b');
    });
    await expect(second).resolves.toBe(false);
    await waitFor(() => expect(shell.callsOf('login')).toHaveLength(1));
    shell.callsOf('login')[0].answer({ failure: 'CODE:400:mihomo subscription refused' });
    await expect(first).resolves.toBe(false);
    await waitFor(() => expect(result.current.session.error).toBe('CODE:400:mihomo subscription refused'));
    expect(result.current.session.phase).toBe('login');
  });
});

describe('session end', () => {
  async function signedIn() {
    shell.script(answers({ ...BOOT, me: { value: ACCOUNT }, refresh_userinfo: 'hold', fetch_anno: { value: [] }, fetch_pc_alert: { value: { show: false, title: null, content: null } } }));
    const rendered = renderSession();
    await waitFor(() => expect(rendered.result.current.session.phase).toBe('ready'));
    await waitFor(() => expect(shell.callsOf('refresh_userinfo').length).toBeGreaterThan(0));
    return rendered;
  }

  it('signs out once for an expired session, however many report it', async () => {
    const { result } = await signedIn();
    for (const call of shell.callsOf('refresh_userinfo')) call.answer({ failure: 'CODE:401:登录已过期，请重新登录' });
    act(() => {
      for (let i = 0; i < 3; i += 1) result.current.session.endSession(new Error('CODE:401:登录已过期，请重新登录'));
    });
    await waitFor(() => expect(result.current.session.phase).toBe('login'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(shell.callsOf('logout')).toHaveLength(1);
    expect(result.current.session.account).toBeNull();
  });

  it('holds a disabled account until it signs out', async () => {
    const { result } = await signedIn();
    for (const call of shell.callsOf('refresh_userinfo')) call.answer({ failure: 'CODE:403:账号已被禁用' });
    await waitFor(() => expect(result.current.session.disabledMessage).toBe('账号已被禁用'));
    expect(result.current.feeds[0].auth).toEqual({ kind: 'auth403', message: '账号已被禁用' });
    expect(result.current.session.phase).toBe('ready');
    expect(shell.callsOf('logout')).toHaveLength(0);

    await act(() => result.current.session.signOut());
    expect(result.current.session).toMatchObject({ phase: 'login', disabledMessage: null, account: null });
  });

  it.each([
    ['the core', 'get http://127.0.0.1:4788/configs: connection refused'],
    ['the network', 'network: timed out'],
    ['another service answer', 'CODE:503:维护中'],
  ])('leaves the session alone for a failure of %s, keeping it as the feed error', async (_, failure) => {
    const { result } = await signedIn();
    for (const call of shell.callsOf('refresh_userinfo')) call.answer({ failure });
    await waitFor(() => expect(result.current.feeds[0].error).not.toBeNull());
    act(() => result.current.session.endSession(new Error(failure)));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.session.phase).toBe('ready');
    expect(result.current.session.disabledMessage).toBeNull();
    expect(result.current.feeds[0].auth).toBeNull();
    expect(shell.callsOf('logout')).toHaveLength(0);
  });
});
