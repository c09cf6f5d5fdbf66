import { describe, expect, it } from 'vitest';
import { accountNumbers, planLabel } from '../src/frame/accountCard';
import type { UserInfo } from '../src/state/types';
import { account, GiB } from './support/account';

const LEVELS = { l0: '免费用户', l1: '标准套餐' };

describe('accountNumbers', () => {
  it.each([
    ['a demo account', {}, { plan: '标准套餐', expires: '2027-01-31', used: '37.5', total: '200.0', percent: 19 }],
    ['no traffic total: no bar', { traffic: { total: 0, used: 0 } }, { used: '0.0', total: '0.0', percent: null }],
    ['used above total: a full bar', { traffic: { total: GiB, used: 3 * GiB } }, { used: '3.0', total: '1.0', percent: 100 }],
    ['rounding of the bar', { traffic: { total: 1000, used: 5 } }, { percent: 1 }],
    ['rounding of gigabytes', { traffic: { total: 1.96 * GiB, used: 0.04 * GiB } }, { used: '0.0', total: '2.0' }],
    ['an empty expiry', { class_expire: '' }, { expires: null }],
    ['an expiry without a time', { class_expire: '2027-01-31' }, { expires: '2027-01-31' }],
    ['a class the service does not name', { class: 9 }, { plan: '—' }],
    ['class 0 is a class', { class: 0 }, { plan: '免费用户' }],
  ] as const)('%s', (_, overrides, expected) => {
    expect(accountNumbers(account(overrides as Partial<UserInfo>), LEVELS)).toMatchObject(expected);
  });

  it('shows no plan badge for an account without a class', () => {
    expect(accountNumbers(account({ class: undefined as unknown as number }), LEVELS).plan).toBeNull();
  });
});

describe('planLabel', () => {
  it.each([
    [1, LEVELS, '标准套餐'],
    [1, null, '—'],
    [1, undefined, '—'],
    [2, { l2: '' }, '—'],
  ] as const)('class %s with %j is %s', (accountClass, levels, expected) => {
    expect(planLabel(accountClass, levels)).toBe(expected);
  });
});
