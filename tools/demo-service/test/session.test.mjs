import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { getEnvelope, login, startService } from '../test-support/service-process.mjs';
import { decodeEnvelope } from '../test-support/wire.mjs';

const DAY_MS = 24 * 60 * 60 * 1000;
// Account expiries are Beijing wall-clock times without a zone.
const parseUtc8 = (text) => Date.parse(`${text.replace(' ', 'T')}+08:00`);

describe('sessions and accounts', () => {
  let service;
  before(async () => { service = await startService(); });
  beforeEach(() => service.admin('reset'));
  after(() => service.stop());

  const userinfo = (cookie) => getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie);

  test('login sets a session cookie that authorises userinfo', async () => {
    const signIn = await login(service.baseUrl, 'demo@quorvel.test');
    assert.equal(signIn.envelope.code, 200);
    assert.equal(signIn.setCookies.length, 1);
    const attributes = signIn.setCookies[0].split(';').map((part) => part.trim());
    assert.ok(attributes.includes('Path=/'));
    assert.ok(attributes.includes('HttpOnly'));
    const expires = attributes.find((part) => part.startsWith('Expires='));
    assert.ok(Date.parse(expires.slice('Expires='.length)) > Date.now(), expires);

    const answer = await userinfo(signIn.cookie);
    assert.equal(answer.code, 200);
    assert.deepEqual(answer.data, signIn.envelope.data);
  });

  test('userinfo without a valid session answers the expired-session code', async () => {
    const { cookie } = await login(service.baseUrl, 'demo@quorvel.test');
    const forged = cookie.replace(/=(\w)/, (_, first) => `=${first === 'a' ? 'b' : 'a'}`);
    for (const sent of [undefined, forged, 'unrelated=1']) {
      const answer = await userinfo(sent);
      assert.deepEqual([answer.code, answer.data], [401, null], String(sent));
      assert.ok(answer.info.length > 0);
    }
  });

  test('logout ends the session', async () => {
    const { cookie } = await login(service.baseUrl, 'demo@quorvel.test');
    const response = await fetch(`${service.baseUrl}/v1/logout`, { headers: { Cookie: cookie } });
    assert.match(response.headers.get('set-cookie'), /Max-Age=0/);
    assert.equal((await userinfo(cookie)).code, 401);
  });

  test('the demo account is active, with traffic in bytes and a working subscription link', async () => {
    const { data } = (await login(service.baseUrl, 'demo@quorvel.test')).envelope;
    assert.equal(data.class, 1);
    assert.match(data.class_expire, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    assert.ok(Math.abs(parseUtc8(data.class_expire) - (Date.now() + 365 * DAY_MS)) < 60_000, data.class_expire);
    assert.ok(data.traffic.total > data.traffic.used && data.traffic.used > 1024 ** 3, JSON.stringify(data.traffic));
    for (const key of ['username', 'true_name', 'last_checkin', 'reg_date', 'balance', 'defaultProxy']) {
      assert.equal(typeof data[key], 'string', key);
    }
    assert.ok(Array.isArray(data.android_sub) && 'node_speedlimit' in data && 'node_connector' in data);
    assert.ok(data.pc_sub.startsWith(`${service.baseUrl}/sub/`), data.pc_sub);
    const download = await fetch(data.pc_sub);
    assert.equal(download.status, 200);
    assert.match(await download.text(), /^proxies:$/m);
  });

  const accounts = [
    ['expired@quorvel.test', (answer) => assert.ok(parseUtc8(answer.data.class_expire) < Date.now())],
    ['nosub@quorvel.test', (answer) => assert.equal(answer.data.pc_sub, '')],
    ['disabled@quorvel.test', (answer) => {
      assert.deepEqual([answer.code, answer.data], [403, null]);
      assert.ok(answer.info.length > 0);
    }],
  ];
  for (const [email, check] of accounts) {
    test(`${email} signs in and its userinfo shows its state`, async () => {
      const signIn = await login(service.baseUrl, email);
      assert.equal(signIn.envelope.code, 200);
      check(await userinfo(signIn.cookie));
    });
  }

  const refusals = [
    ['wrong password', { username: 'demo@quorvel.test', password: 'quorvel-demo!' }],
    ['unknown account', { username: 'nobody@quorvel.test', password: 'quorvel-demo' }],
    ['missing password', { username: 'demo@quorvel.test' }],
  ];
  for (const [name, body] of refusals) {
    test(`login refuses a ${name} without a session and with a code other than 200 and 500`, async () => {
      const response = await fetch(`${service.baseUrl}/v1/login`, { method: 'POST', body: JSON.stringify(body) });
      assert.deepEqual(response.headers.getSetCookie(), []);
      const envelope = decodeEnvelope(await response.text());
      assert.ok(![200, 500].includes(envelope.code), String(envelope.code));
      assert.equal(envelope.data, null);
    });
  }
});
