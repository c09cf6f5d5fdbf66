import { describe, expect, it } from 'vitest';
import { conflictingPrograms, coreErrorDetails, coreErrorDialogOpen, coreErrorKey } from '../src/frame/coreError';
import type { CoreConflict } from '../src/state/types';

const nginx: CoreConflict = { processName: 'nginx', pid: 812, service: 'http', protocol: 'tcp', address: '127.0.0.1:4780' };
const unknownPid: CoreConflict = { processName: 'python3', pid: 0, service: 'socks', protocol: 'tcp', address: '127.0.0.1:4781' };
const nginxAgain: CoreConflict = { ...nginx, pid: 813, service: 'controller', address: '127.0.0.1:4788' };

describe('coreErrorKey', () => {
  it.each([
    [{ coreError: null, coreErrorId: 4 }, null],
    [{ coreError: 'port busy', coreErrorId: 0 }, '0:port busy'],
    [{ coreError: 'port busy', coreErrorId: 5 }, '5:port busy'],
  ])('%j gives %j', (state, expected) => {
    expect(coreErrorKey(state)).toBe(expected);
  });
});

describe('coreErrorDetails', () => {
  it('lists each conflict, with the PID only when known, then the error', () => {
    expect(coreErrorDetails([nginx, unknownPid], 'ports are in use')).toBe(
      'nginx (PID 812) — http tcp 127.0.0.1:4780\npython3 — socks tcp 127.0.0.1:4781\nports are in use',
    );
  });

  it('is the error alone without conflicts', () => {
    expect(coreErrorDetails([], 'core exited')).toBe('core exited');
  });

  it('names each conflicting program once', () => {
    expect(conflictingPrograms([nginx, unknownPid, nginxAgain])).toBe('nginx, python3');
  });
});

describe('coreErrorDialogOpen', () => {
  it.each([
    ['a new error', '1:x', null, false, false, true],
    ['no error', null, null, false, false, false],
    ['the dismissed error', '1:x', '1:x', false, false, false],
    ['the same text with a new id', '2:x', '1:x', false, false, true],
    ['while the core starts', '1:x', null, true, false, false],
    ['while a retry runs', '1:x', null, false, true, false],
  ])('%s', (_, key, dismissed, starting, retrying, open) => {
    expect(coreErrorDialogOpen(key, dismissed, starting, retrying)).toBe(open);
  });
});
