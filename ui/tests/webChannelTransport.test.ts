// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { REMEMBERED_REPLY_CHARS } from '../src/lib/bridge/transport';
import { createWebChannelTransport, type BackendObject } from '../src/lib/bridge/webChannelTransport';

// Qt's channel exists only inside the shell, so the test plays both qwebchannel.js and the shell's object.
function signal<Args extends unknown[]>() {
  const handlers: Array<(...args: Args) => void> = [];
  return {
    connect: (handler: (...args: Args) => void) => void handlers.push(handler),
    fire: (...args: Args) => handlers.forEach((handler) => handler(...args)),
  };
}

function fakeShell() {
  const calls: Array<{ requestId: string; command: string; argsJson: string }> = [];
  const backend = {
    invoke: (requestId: string, command: string, argsJson: string) => void calls.push({ requestId, command, argsJson }),
    replied: signal<[string, boolean, string]>(),
    emitted: signal<[string, string]>(),
  } satisfies BackendObject;
  const qtTransport = { send: () => undefined };
  const transports: unknown[] = [];
  class QWebChannel {
    constructor(transport: unknown, onReady: (channel: { objects: { backend: BackendObject } }) => void) {
      transports.push(transport);
      // qwebchannel.js reports readiness only after a round trip to the shell.
      setTimeout(() => onReady({ objects: { backend } }));
    }
  }
  return { calls, backend, qtTransport, transports, QWebChannel };
}

describe('WebChannel transport', () => {
  it('matches replies to requests by id, in any order', async () => {
    const shell = fakeShell();
    const transport = createWebChannelTransport(shell.qtTransport, shell.QWebChannel);
    const first = transport.invoke('get_app_config', {});
    const second = transport.invoke('set_auto_connect', { enabled: true });
    const third = transport.invoke('handle_window_event', { event: 'bogus' });
    await vi.waitFor(() => expect(shell.calls).toHaveLength(3));

    expect(shell.transports).toEqual([shell.qtTransport]);
    expect(shell.calls.map(({ command, argsJson }) => [command, JSON.parse(argsJson)])).toEqual([
      ['get_app_config', {}],
      ['set_auto_connect', { enabled: true }],
      ['handle_window_event', { event: 'bogus' }],
    ]);
    expect(new Set(shell.calls.map((call) => call.requestId)).size).toBe(3);

    const [a, b, c] = shell.calls;
    shell.backend.replied.fire(c.requestId, false, JSON.stringify('unknown window event: bogus'));
    shell.backend.replied.fire('no-such-request', true, '1');
    shell.backend.replied.fire(b.requestId, true, 'null');
    shell.backend.replied.fire(a.requestId, true, '{"httpPort":4780,"controllerPort":"4788"}');

    await expect(first).resolves.toEqual({ httpPort: 4780, controllerPort: '4788' });
    await expect(second).resolves.toBeNull();
    await expect(third).rejects.toThrow(new Error('unknown window event: bogus'));
  });

  it('delivers each event to the listeners of its name until they unlisten', async () => {
    const shell = fakeShell();
    const transport = createWebChannelTransport(shell.qtTransport, shell.QWebChannel);
    const received: Array<[string, unknown]> = [];
    const stopConnection = await transport.listen('connection-changed', (p) => received.push(['connection', p]));
    await transport.listen('proxy-mode-changed', (p) => received.push(['mode', p]));

    shell.backend.emitted.fire('connection-changed', 'true');
    shell.backend.emitted.fire('proxy-mode-changed', '"global"');
    shell.backend.emitted.fire('mihomo-log', '"line"');
    stopConnection();
    shell.backend.emitted.fire('connection-changed', 'false');

    expect(received).toEqual([
      ['connection', true],
      ['mode', 'global'],
    ]);
  });

  it('gives the value read last time for a large reply equal to its command\'s last one', async () => {
    const shell = fakeShell();
    const transport = createWebChannelTransport(shell.qtTransport, shell.QWebChannel);
    const large = JSON.stringify({ nodes: Array.from({ length: 4000 }, (_, index) => ({ name: `node ${index}` })) });
    expect(large.length).toBeGreaterThan(REMEMBERED_REPLY_CHARS);
    const reply = async (command: string, text: string) => {
      const answer = transport.invoke(command, {});
      await vi.waitFor(() => expect(shell.calls.at(-1)?.command).toBe(command));
      shell.backend.replied.fire(shell.calls.at(-1)!.requestId, true, text);
      return answer;
    };

    const first = await reply('get_proxy_selection', large);
    expect(await reply('get_proxy_selection', large)).toBe(first);
    const other = await reply('get_proxies', large);
    expect(other).toEqual(first);
    expect(other).not.toBe(first);
    const changed = await reply('get_proxy_selection', large.replace('node 0', 'node -1'));
    expect(changed).not.toBe(first);
    expect(await reply('get_proxy_selection', large)).not.toBe(first);
    const small = await reply('get_app_config', '{"httpPort":4780}');
    expect(await reply('get_app_config', '{"httpPort":4780}')).not.toBe(small);
  });
});

describe('backend module', () => {
  afterEach(() => {
    delete window.qt;
    delete window.QWebChannel;
    vi.resetModules();
  });

  it('talks over the web channel when the Qt shell provides one', async () => {
    const shell = fakeShell();
    window.qt = { webChannelTransport: shell.qtTransport };
    window.QWebChannel = shell.QWebChannel;
    const { invoke } = await import('../src/lib/backend');

    const result = invoke<string>('get_update_platform');
    await vi.waitFor(() => expect(shell.calls).toHaveLength(1));
    expect(shell.calls[0]).toMatchObject({ command: 'get_update_platform', argsJson: '{}' });
    shell.backend.replied.fire(shell.calls[0].requestId, true, '"macos-amd64"');
    await expect(result).resolves.toBe('macos-amd64');
  });
});
