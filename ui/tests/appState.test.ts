import { describe, expect, it } from 'vitest';
import { DEFAULT_APP_STATE, deriveAppState } from '../src/state/appState';

const conflict = { processName: 'nginx', pid: 42, service: 'http', protocol: 'tcp', address: '127.0.0.1:4780' };

describe('deriveAppState', () => {
  it('uses the defaults while nothing has arrived', () => {
    expect(deriveAppState(undefined, undefined, undefined)).toEqual(DEFAULT_APP_STATE);
  });

  it('reads every field of a full snapshot', () => {
    const state = deriveAppState(
      {
        proxyMode: 'advanced',
        core: { ready: true, starting: false, error: 'port busy', errorId: 7, conflicts: [conflict] },
        systemProxy: true,
        startWithSystem: true,
        autoConnect: true,
        allowLan: true,
        holdProxy: true,
        currentProfile: '/data/config.yaml',
        subscriptionAvailable: true,
        subscriptionUpdatedAt: 1700000000000,
        secret: 'f00dfeedf00dfeedf00dfeedf00dfeed',
      },
      false,
      undefined,
    );
    expect(state).toEqual({
      proxyMode: 'advanced',
      running: true,
      systemProxy: true,
      autoLaunch: true,
      autoConnect: true,
      coreStarting: false,
      coreError: 'port busy',
      coreErrorId: 7,
      conflicts: [conflict],
      allowLan: true,
      keepAlive: true,
      currentProfile: '/data/config.yaml',
      subscriptionAvailable: true,
      subscriptionUpdatedAt: 1700000000000,
      secret: 'f00dfeedf00dfeedf00dfeedf00dfeed',
    });
  });

  it.each([
    ['the core report wins over is_running', { core: { ready: false } }, true, undefined, { running: false }],
    ['is_running stands in for a missing core report', { proxyMode: 'global' }, true, undefined, { running: true }],
    ['the launch agent wins over the stored setting', { startWithSystem: true }, undefined, false, { autoLaunch: false }],
    ['an unknown mode falls back to smart', { proxyMode: 'Rule' }, undefined, undefined, { proxyMode: 'smart' }],
    ['an empty error is no error', { core: { error: '' } }, undefined, undefined, { coreError: null }],
    ['a missing error id counts as 0', { core: { error: 'x' } }, undefined, undefined, { coreErrorId: 0 }],
    ['mistyped values keep their defaults', { systemProxy: 'yes', currentProfile: 3, subscriptionUpdatedAt: '1', secret: 5 }, undefined, undefined, { systemProxy: false, currentProfile: '', subscriptionUpdatedAt: null, secret: '' }],
    ['a core that is not an object', { core: 'ready' }, true, undefined, { running: true, coreStarting: false }],
  ] as const)('%s', (_, snapshot, running, autoLaunch, expected) => {
    expect(deriveAppState(snapshot as never, running, autoLaunch)).toMatchObject(expected);
  });
});
