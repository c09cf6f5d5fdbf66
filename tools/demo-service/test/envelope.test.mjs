import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { getEnvelope, login, startService } from '../test-support/service-process.mjs';
import { decodeBase64Strict, decodeEnvelope, rc4Apply } from '../test-support/wire.mjs';

const hex = (bytes) => Buffer.from(bytes).toString('hex');

describe('the test-side decoder is the standard one', () => {
  test('RC4 reproduces the published test vectors', () => {
    const vectors = [
      ['Key', 'Plaintext', 'bbf316e8d940af0ad3'],
      ['Wiki', 'pedia', '1021bf0420'],
      ['Secret', 'Attack at dawn', '45a01f645fc35b383552544b9bf5'],
    ];
    for (const [key, plain, cipher] of vectors) {
      assert.equal(hex(rc4Apply(key, new TextEncoder().encode(plain))), cipher, `${key}/${plain}`);
    }
  });

  test('Base64 accepts only canonical, padded text', () => {
    assert.deepEqual([...decodeBase64Strict('YWI=')], [0x61, 0x62]);
    for (const bad of ['YWI', 'YWJ=', 'YW I=', 'YW-=', '']) {
      assert.throws(() => decodeBase64Strict(bad), undefined, JSON.stringify(bad));
    }
  });
});

describe('encoded envelopes', () => {
  let service;
  let cookie;
  before(async () => {
    service = await startService();
    ({ cookie } = await login(service.baseUrl, 'demo@quorvel.test'));
  });
  after(() => service.stop());

  const isHttps = (value) => typeof value === 'string' && value.startsWith('https://');
  const cases = [
    {
      path: 'anno',
      check(data) {
        assert.equal(data.length, 5);
        for (const entry of data) assert.deepEqual(Object.keys(entry), ['date', 'markdown']);
        assert.ok(data.some((entry) => /^```\w*\n[\s\S]*?\n```$/m.test(entry.markdown)), 'a fenced code block');
      },
    },
    {
      path: 'online',
      check(data) {
        const entries = Object.entries(data);
        assert.ok(entries.length > 0);
        assert.ok(entries.some(([name]) => name === '🇭🇰 香港 01'), 'keyed by node name');
        for (const [, entry] of entries) {
          assert.ok(['畅通', '拥挤', '爆满', '维护'].includes(entry.text), entry.text);
          assert.equal(typeof entry.color, 'string');
        }
      },
    },
    {
      path: 'pc-alert',
      check(data) {
        assert.equal(data.show, true);
        assert.ok(data.title.length > 0);
        assert.match(data.content, /<p>/);
      },
    },
    {
      path: 'pc-update?curVersion=30010',
      check(data) {
        assert.equal(data.update, true);
        assert.match(data.desc, /<li>/);
        for (const key of ['pc', 'mac', 'mac-intel', 'download']) assert.ok(isHttps(data[key]), key);
        assert.match(data['mac-intel'], /3\.0\.11.*macos-amd64/);
      },
    },
    {
      path: 'pc-update?curVersion=30011',
      check(data) {
        assert.deepEqual(data, { update: false, desc: null, pc: null, mac: null, 'mac-intel': null, download: null });
      },
    },
    { path: 'pc-update?curVersion=-1', code: 400 },
    { path: 'pc-update', code: 400 },
  ];

  for (const { path, check, code = 200 } of cases) {
    test(`/v1/${path} answers Base64 of RC4 with code ${code}`, async () => {
      const response = await fetch(`${service.baseUrl}/v1/${path}`, { headers: { Cookie: cookie } });
      assert.equal(response.status, 200);
      const envelope = decodeEnvelope(await response.text());
      assert.equal(envelope.code, code);
      assert.equal(typeof envelope.info, 'string');
      if (check) check(envelope.data);
      else assert.equal(envelope.data, null);
    });
  }

  test('/v1/config is plain JSON with every bootstrap key', async () => {
    const response = await fetch(`${service.baseUrl}/v1/config`);
    assert.match(response.headers.get('content-type'), /^application\/json/);
    const config = await response.json();
    assert.deepEqual(Object.keys(config), ['bootstrap', 'login', 'nav', 'levelDesc']);
    assert.ok(Number.isInteger(config.bootstrap.width) && Number.isInteger(config.bootstrap.height));
    assert.ok(config.nav.every((link) => ['desc', 'color', 'link'].every((key) => typeof link[key] === 'string')));
    assert.equal(typeof config.levelDesc.l1, 'string');
    const image = await fetch(config.login.bgImg);
    assert.equal(image.status, 200);
    assert.match(await image.text(), /^<svg /);
  });
});

test('the response key is a setting of the service', async () => {
  const service = await startService(['--response-key', 'OtherKey123']);
  try {
    const { envelope } = await login(service.baseUrl, 'demo@quorvel.test', { key: 'OtherKey123' });
    assert.equal(envelope.code, 200);
    const body = await (await fetch(`${service.baseUrl}/v1/userinfo`)).text();
    assert.throws(() => decodeEnvelope(body, 'VelmoraTusk'));
    assert.equal(decodeEnvelope(body, 'OtherKey123').code, 401);
  } finally {
    await service.stop();
  }
});
