import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { isLoopbackPeer } from '../lib/admin.mjs';
import { getEnvelope, login, startService } from '../test-support/service-process.mjs';
import { decodeBase64Strict, decodeEnvelope, decryptText } from '../test-support/wire.mjs';

const parseUtc8 = (text) => Date.parse(`${text.replace(' ', 'T')}+08:00`);

test('admin switches accept loopback peers only', () => {
  const peers = [
    ['127.0.0.1', true], ['127.8.9.10', true], ['::1', true], ['0:0:0:0:0:0:0:1', true],
    ['::ffff:127.0.0.1', true], ['::ffff:10.0.0.1', false], ['10.0.0.1', false], ['192.168.1.20', false],
    ['::2', false], ['fe80::1', false], ['localhost', false], [undefined, false],
  ];
  for (const [address, allowed] of peers) assert.equal(isLoopbackPeer(address), allowed, String(address));
});

describe('fault switches', () => {
  let service;
  let cookie;
  before(async () => { service = await startService(); });
  beforeEach(async () => {
    await service.admin('reset');
    ({ cookie } = await login(service.baseUrl, 'demo@quorvel.test'));
  });
  after(() => service.stop());

  const get = (path) => fetch(`${service.baseUrl}${path}`, { headers: { Cookie: cookie } });
  const switchFault = async (endpoint, fault) => {
    assert.deepEqual(await service.admin(`faults/${endpoint}`, fault), { status: 200, json: { ok: true } });
  };

  const faults = [
    {
      name: 'status 500', endpoint: 'anno', fault: { answer: 'status', status: 500 },
      check: (response) => assert.equal(response.status, 500),
    },
    {
      name: 'a body that is not Base64', endpoint: 'userinfo', fault: { answer: 'undecodable' },
      check: async (response) => {
        const body = (await response.text()).trim();
        assert.throws(() => decodeBase64Strict(body));
      },
    },
    {
      name: 'Base64 that decrypts to something other than JSON', endpoint: 'pc-alert', fault: { answer: 'not-json' },
      check: async (response) => {
        const text = decryptText(await response.text(), 'VelmoraTusk');
        assert.throws(() => JSON.parse(text));
      },
    },
    {
      name: 'an envelope without "info"', endpoint: 'online', fault: { answer: 'envelope' },
      check: async (response) => assert.ok(!('info' in decodeEnvelope(await response.text()))),
    },
    {
      name: 'an envelope of choice', endpoint: 'anno', fault: { answer: 'envelope', body: { code: 200, info: 'ok' } },
      check: async (response) => assert.deepEqual(decodeEnvelope(await response.text()), { code: 200, info: 'ok' }),
    },
    {
      name: 'a code of choice', endpoint: 'userinfo', fault: { answer: 'code', code: 503, info: '系统维护中' },
      check: async (response) => {
        assert.deepEqual(decodeEnvelope(await response.text()), { code: 503, info: '系统维护中', data: null });
      },
    },
    {
      name: 'a subscription that answers 404', endpoint: 'sub', fault: { answer: 'status', status: 404 },
      path: (userinfo) => new URL(userinfo.pc_sub).pathname,
      check: (response) => assert.equal(response.status, 404),
    },
    {
      name: 'a bootstrap configuration that is not JSON', endpoint: 'config', fault: { answer: 'undecodable' },
      check: async (response) => {
        const body = await response.text();
        assert.throws(() => JSON.parse(body));
      },
    },
  ];
  for (const { name, endpoint, fault, path, check } of faults) {
    test(`${endpoint} answers ${name}, and answers normally again once cleared`, async () => {
      const userinfo = (await getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie)).data;
      const target = path ? path(userinfo) : `/v1/${endpoint}`;
      await switchFault(endpoint, fault);
      await check(await get(target));
      await switchFault(endpoint, { answer: 'normal' });
      assert.equal((await get(target)).status, 200);
    });
  }

  test('a slow endpoint answers normally after the delay', async () => {
    await switchFault('userinfo', { delayMs: 400 });
    const started = performance.now();
    const answer = await getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie);
    assert.ok(performance.now() - started >= 390);
    assert.equal(answer.code, 200);
  });

  const accountSwitches = [
    [{ expiresInDays: -1 }, (answer) => assert.ok(parseUtc8(answer.data.class_expire) < Date.now())],
    [{ classExpire: '2030-01-01' }, (answer) => assert.equal(answer.data.class_expire, '2030-01-01')],
    [{ pcSub: '' }, (answer) => assert.deepEqual([answer.data.pc_sub, answer.data.android_sub], ['', []])],
    [{ disabled: true }, (answer) => assert.equal(answer.code, 403)],
  ];
  for (const [changes, check] of accountSwitches) {
    test(`account switch ${JSON.stringify(changes)} shows in userinfo until reset`, async () => {
      const before = await getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie);
      assert.deepEqual(await service.admin('accounts/demo@quorvel.test', changes), { status: 200, json: { ok: true } });
      check(await getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie));
      await service.admin('reset');
      ({ cookie } = await login(service.baseUrl, 'demo@quorvel.test'));
      const restored = await getEnvelope(`${service.baseUrl}/v1/userinfo`, cookie);
      assert.equal(restored.data.pc_sub, before.data.pc_sub);
      assert.ok(Math.abs(parseUtc8(restored.data.class_expire) - parseUtc8(before.data.class_expire)) < 60_000);
    });
  }

  test('the content switch hides the alert and moves the offered version until reset', async () => {
    const alert = () => getEnvelope(`${service.baseUrl}/v1/pc-alert`, cookie);
    const offer = (version) => getEnvelope(`${service.baseUrl}/v1/pc-update?curVersion=${version}`, cookie);
    assert.equal((await alert()).data.show, true);
    assert.equal((await offer(30010)).data.update, true);

    assert.deepEqual(await service.admin('content', { alert: 'hidden', latestVersion: 30010 }), { status: 200, json: { ok: true } });
    const hidden = (await alert()).data;
    assert.equal(hidden.show, false);
    assert.ok(hidden.title.length > 0, 'a hidden alert keeps its title');
    assert.equal((await offer(30010)).data.update, false);
    assert.equal((await offer(30009)).data.update, true);

    // A change of one field leaves the other as it was.
    await service.admin('content', { latestVersion: 30100 });
    assert.equal((await alert()).data.show, false);
    assert.match((await offer(30010)).data['mac-intel'], /\/3\.1\.0\//);

    await service.admin('reset');
    ({ cookie } = await login(service.baseUrl, 'demo@quorvel.test'));
    assert.equal((await alert()).data.show, true);
    assert.match((await offer(30010)).data['mac-intel'], /\/3\.0\.11\//);
  });

  test('expiring sessions makes signed-in requests answer 401', async () => {
    await service.admin('sessions/expire');
    assert.equal((await getEnvelope(`${service.baseUrl}/v1/anno`, cookie)).code, 401);
  });

  const refusals = [
    ['faults/nope', {}, 400, /^unknown endpoint "nope"/],
    ['faults/anno', { answer: 'explode' }, 400, /^unknown answer "explode"/],
    ['faults/anno', { answer: 'code' }, 400, /^code must be an unsigned 32-bit integer$/],
    ['faults/anno', { answer: 'status', status: 99 }, 400, /^status must be an integer from 100 to 599$/],
    ['accounts/nobody@quorvel.test', {}, 400, /^unknown account "nobody@quorvel.test"$/],
    ['accounts/demo@quorvel.test', { plan: 2 }, 400, /^unknown account field "plan"$/],
    ['relays/9', { mode: 'plain' }, 400, /^no relay 9 \(relays 1 to 4\)$/],
    ['relays/1', { mode: 'loud' }, 400, /^unknown relay mode "loud"/],
    ['content', { alert: 'maybe' }, 400, /^invalid value for content field "alert"$/],
    ['content', { latestVersion: -1 }, 400, /^invalid value for content field "latestVersion"$/],
    ['content', { latestVersion: 30012, banner: true }, 400, /^unknown content field "banner"$/],
    ['content', [], 400, /^content changes must be a JSON object$/],
    ['teleport', {}, 404, /^unknown admin switch "teleport"$/],
  ];
  for (const [route, body, status, error] of refusals) {
    test(`admin refuses ${route} ${JSON.stringify(body)} with ${status}`, async () => {
      const answer = await service.admin(route, body);
      assert.equal(answer.status, status);
      assert.match(answer.json.error, error);
    });
  }

  test('admin switches take POST only', async () => {
    const response = await fetch(`${service.baseUrl}/__admin/reset`);
    assert.equal(response.status, 405);
  });
});

describe('content flags at start', () => {
  let service;
  before(async () => { service = await startService(['--alert', 'hidden', '--latest-version', '30010']); });
  after(() => service.stop());

  test('are what reset returns to', async () => {
    await service.admin('content', { alert: 'shown', latestVersion: 30011 });
    await service.admin('reset');
    const { cookie } = await login(service.baseUrl, 'demo@quorvel.test');
    assert.equal((await getEnvelope(`${service.baseUrl}/v1/pc-alert`, cookie)).data.show, false);
    assert.equal((await getEnvelope(`${service.baseUrl}/v1/pc-update?curVersion=30010`, cookie)).data.update, false);
  });

  test('refuse an unknown alert mode', async () => {
    await assert.rejects(startService(['--alert', 'loud']), /--alert must be one of shown, hidden/);
  });
});
