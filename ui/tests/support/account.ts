import type { UserInfo } from '../../src/state/types';

export const GiB = 1024 ** 3;

/** A signed-in account like the demo service's, with the fields a test changes. */
export function account(overrides: Partial<UserInfo> = {}): UserInfo {
  return {
    username: 'demo@quorvel.test',
    true_name: 'Demo',
    traffic: { total: 200 * GiB, used: 37.5 * GiB },
    last_checkin: '',
    reg_date: '',
    balance: '0',
    class: 1,
    class_expire: '2027-01-31 23:59:59',
    node_speedlimit: 0,
    node_connector: 0,
    pc_sub: '',
    android_sub: [],
    defaultProxy: '',
    ...overrides,
  };
}
