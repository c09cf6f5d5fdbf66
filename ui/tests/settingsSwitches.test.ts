import { describe, expect, it } from 'vitest';
import { openRequests, reportedValues, showsTrafficDisplay, shownValues } from '../src/screens/settings/switches';

describe('the traffic display switch', () => {
  it.each([
    ['macos-arm64', true],
    ['macos-amd64', true],
    ['unsupported', true],
    ['windows-amd64', false],
    [null, false],
  ] as const)('on %s is shown: %s', (platform, shown) => expect(showsTrafficDisplay(platform)).toBe(shown));
});

describe('a change of a switch', () => {
  const reported = reportedValues({ autoConnect: false, allowLan: true, autoLaunch: false, keepAlive: false }, true);

  it('shows the new value from the click on, also while the back end still reports the old one', () => {
    const requests = { autoConnect: { value: true, settled: false }, allowLan: { value: false, settled: true } };
    expect(openRequests(requests, reported)).toBe(requests);
    expect(shownValues(reported, requests)).toMatchObject({ autoConnect: true, allowLan: false, trafficDisplay: true });
  });

  it('gives way once the back end reports the value it set', () => {
    const requests = { autoConnect: { value: false, settled: true }, allowLan: { value: true, settled: false } };
    const open = openRequests(requests, reported);
    expect(open).toEqual({ allowLan: { value: true, settled: false } });
    expect(openRequests(open, reported)).toBe(open);
  });
});
