import { describe, expect, it } from 'vitest';
import { accountValues, listeningPorts, updatedAtText, versionText } from '../src/screens/dashboard/dashboardValues';
import { account, GiB } from './support/account';

const LEVELS = { l1: '标准套餐' };

describe('accountValues', () => {
  it('shows "—" for every value without an account', () => {
    expect(accountValues(null, LEVELS)).toEqual({
      name: null,
      plan: '—',
      balance: '—',
      expires: '—',
      traffic: '—',
      bar: null,
    });
  });

  it.each([
    [
      'a whole account',
      { true_name: 'Demo User', balance: '12.50' },
      {
        name: 'Demo User',
        plan: '标准套餐',
        balance: '¥12.50',
        expires: '2027-01-31 23:59:59',
        traffic: '37.5 / 200.0 GB',
        bar: { percent: 19, exhausted: false },
      },
    ],
    ['95 percent used is a red bar', { traffic: { total: 100, used: 95 } }, { bar: { percent: 95, exhausted: true } }],
    ['exactly 90 percent is still green', { traffic: { total: 100, used: 90 } }, { bar: { percent: 90, exhausted: false } }],
    ['90.4 percent shows as 90 and stays green', { traffic: { total: 1000, used: 904 } }, { bar: { percent: 90, exhausted: false } }],
    ['more than the total fills the bar', { traffic: { total: GiB, used: 3 * GiB } }, { traffic: '3.0 / 1.0 GB', bar: { percent: 100, exhausted: true } }],
    ['no total: no bar', { traffic: { total: 0, used: 0 } }, { traffic: '0.0 / 0.0 GB', bar: null }],
    ['a balance given as a number', { balance: 3 as unknown as string }, { balance: '¥3' }],
    ['an empty balance', { balance: '' }, { balance: '—' }],
    ['no expiry', { class_expire: '' }, { expires: '—' }],
    ['no name', { true_name: '' }, { name: null }],
    ['a class the service does not name', { class: 7 }, { plan: '—' }],
    ['no class', { class: undefined as unknown as number }, { plan: '—' }],
  ])('%s', (_, overrides, expected) => {
    expect(accountValues(account(overrides), LEVELS)).toMatchObject(expected);
  });
});

describe('listeningPorts', () => {
  it.each([
    ['the configuration\'s ports', { port: 7890, 'socks-port': 7891 }, { http: 7890, socks: 7891 }],
    ['the defaults while none is known', null, { http: 4780, socks: 4781 }],
    ['the defaults for an answer that is no object', 'ports', { http: 4780, socks: 4781 }],
    ['a missing key', { port: 7890 }, { http: 7890, socks: 4781 }],
    ['ports that cannot be', { port: 0, 'socks-port': 70000 }, { http: 4780, socks: 4781 }],
    ['ports that are no numbers', { port: '7890', 'socks-port': 1.5 }, { http: 4780, socks: 4781 }],
  ])('%s', (_, config, ports) => {
    expect(listeningPorts(config)).toEqual(ports);
  });
});

describe('versionText', () => {
  it.each([
    ['v1.19.0', 'v1.19.0'],
    ['', '—'],
    ['  ', '—'],
    [null, '—'],
    [undefined, '—'],
  ])('%j reads %s', (value, text) => {
    expect(versionText(value)).toBe(text);
  });
});

describe('updatedAtText', () => {
  // 2026-03-04 05:06:07 UTC; the test run's own time zone decides the hour, so only the shape is fixed.
  const time = Date.UTC(2026, 2, 4, 5, 6, 7);

  it.each([
    ['en-US', /^\d{2}\/\d{2}\/2026, \d{2}:06:07$/],
    ['zh-CN', /^2026\/\d{2}\/\d{2} \d{2}:06:07$/],
  ])('in %s', (language, shape) => {
    expect(updatedAtText(time, language)).toMatch(shape);
  });

  it('writes midnight as 00, not 24', () => {
    const midnight = new Date(2026, 0, 1, 0, 0, 5).getTime();
    expect(updatedAtText(midnight, 'en-US')).toMatch(/, 00:00:05$/);
  });

  it.each([null, Number.NaN, -1, 1e300])('has no text for %s', (value) => {
    expect(updatedAtText(value, 'en-US')).toBeNull();
  });
});
