import { randomBytes } from 'node:crypto';

const DEMO_PASSWORD = 'quorvel-demo';

const DAY_MS = 24 * 60 * 60 * 1000;
const UTC8_OFFSET_MS = 8 * 60 * 60 * 1000;
const GIB = 1024 ** 3;

// The service speaks Beijing time without a zone suffix.
function formatUtc8(date) {
  return new Date(date.getTime() + UTC8_OFFSET_MS).toISOString().slice(0, 19).replace('T', ' ');
}

const PROFILES = [
  {
    email: 'demo@quorvel.test', username: 'demo', trueName: '演示用户', planClass: 1,
    expiresInDays: 365, subscribed: true, disabled: false,
    traffic: { total: 200 * GIB, used: 37.5 * GIB }, balance: '18.80',
  },
  {
    email: 'expired@quorvel.test', username: 'expired', trueName: 'Expired User', planClass: 0,
    expiresInDays: -30, subscribed: true, disabled: false,
    traffic: { total: 100 * GIB, used: 100 * GIB }, balance: '0.00',
  },
  {
    email: 'nosub@quorvel.test', username: 'nosub', trueName: 'No Subscription', planClass: 1,
    expiresInDays: 365, subscribed: false, disabled: false,
    traffic: { total: 0, used: 0 }, balance: '5.00',
  },
  {
    email: 'disabled@quorvel.test', username: 'disabled', trueName: 'Disabled User', planClass: 1,
    expiresInDays: 365, subscribed: true, disabled: true,
    traffic: { total: 50 * GIB, used: 1.25 * GIB }, balance: '0.00',
  },
];

const EDITABLE = {
  classExpire: (value) => typeof value === 'string',
  expiresInDays: (value) => Number.isFinite(value),
  pcSub: (value) => typeof value === 'string',
  disabled: (value) => typeof value === 'boolean',
};

export class AccountStore {
  #accounts = new Map();
  #tokens = new Map();
  #baseUrl;

  constructor(baseUrl) {
    this.#baseUrl = baseUrl;
    // Tokens outlive resets so that links handed out earlier keep working.
    for (const profile of PROFILES) this.#tokens.set(profile.email, randomBytes(16).toString('hex'));
    this.reset();
  }

  reset() {
    const now = Date.now();
    this.#accounts.clear();
    for (const profile of PROFILES) {
      this.#accounts.set(profile.email, {
        ...profile,
        token: this.#tokens.get(profile.email),
        classExpire: formatUtc8(new Date(now + profile.expiresInDays * DAY_MS)),
        lastCheckin: formatUtc8(new Date(now - DAY_MS)),
        pcSub: profile.subscribed ? this.subscriptionUrl(profile.email) : '',
      });
    }
  }

  subscriptionUrl(email) {
    return `${this.#baseUrl}/sub/${this.#tokens.get(email)}`;
  }

  authenticate(username, password) {
    const account = this.#accounts.get(String(username).trim().toLowerCase());
    return account && password === DEMO_PASSWORD ? account : null;
  }

  byEmail(email) {
    return this.#accounts.get(email) ?? null;
  }

  byToken(token) {
    for (const account of this.#accounts.values()) if (account.token === token) return account;
    return null;
  }

  // changes: { classExpire?, expiresInDays?, pcSub?, disabled? }; returns null or an error text.
  update(email, changes) {
    const account = this.#accounts.get(email);
    if (!account) return `unknown account "${email}"`;
    if (changes === null || typeof changes !== 'object' || Array.isArray(changes)) {
      return 'account changes must be a JSON object';
    }
    for (const [key, value] of Object.entries(changes)) {
      if (!(key in EDITABLE)) return `unknown account field "${key}"`;
      if (!EDITABLE[key](value)) return `invalid value for account field "${key}"`;
    }
    const { expiresInDays, ...direct } = changes;
    if (expiresInDays !== undefined) {
      account.classExpire = formatUtc8(new Date(Date.now() + expiresInDays * DAY_MS));
    }
    Object.assign(account, direct);
    return null;
  }
}

export function userInfo(account) {
  const pcSub = account.pcSub;
  return {
    username: account.username,
    true_name: account.trueName,
    traffic: { total: account.traffic.total, used: account.traffic.used },
    last_checkin: account.lastCheckin,
    reg_date: '2023-03-14 09:26:53',
    balance: account.balance,
    class: account.planClass,
    class_expire: account.classExpire,
    node_speedlimit: 0,
    node_connector: 3,
    pc_sub: pcSub,
    android_sub: pcSub.trim() === '' ? [] : [`${pcSub}?client=android`],
    defaultProxy: 'Proxy',
  };
}
