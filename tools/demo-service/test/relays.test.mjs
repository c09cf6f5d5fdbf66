import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startService } from '../test-support/service-process.mjs';
import { decodeBase64Strict, decryptText } from '../test-support/wire.mjs';

const RELAY_KEY = 'TestRelayKey';
const MODES = ['encoded', 'plain', 'garbage', 'encoded-garbage', 'status500', 'hang', 'drop'];

// What the client takes from a relay answer: an address, or null.
function addressIn(answer) {
  const trimmed = answer.trim();
  const asAddress = (text) => (text.length > 3 && text.startsWith('http') ? text.replace(/\/+$/, '') : null);
  let decrypted = null;
  try {
    decodeBase64Strict(trimmed);
    decrypted = asAddress(decryptText(trimmed, RELAY_KEY).trim());
  } catch {
    // not Base64: only a plain address can still qualify
  }
  return decrypted ?? asAddress(trimmed);
}

describe('relays', () => {
  let service;
  let dir;
  let config;
  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'demo-relays-'));
    const file = join(dir, 'service.json');
    service = await startService(['--relays', MODES.join(','), '--relay-key', RELAY_KEY, '--write-client-config', file]);
    config = JSON.parse(await readFile(file, 'utf8'));
  });
  after(async () => {
    await service.stop();
    await rm(dir, { recursive: true, force: true });
  });

  const ask = (number, signal) => fetch(`${service.baseUrl}/relay/${number}`, { signal });

  test('the client configuration points at this instance', () => {
    assert.deepEqual(config, {
      relays: MODES.map((_, index) => `${service.baseUrl}/relay/${index + 1}`),
      relayKey: RELAY_KEY,
      fallbackBase: `${service.baseUrl}/fallback`,
      responseKey: 'VelmoraTusk',
    });
  });

  test('the fallback base serves the same API', async () => {
    const response = await fetch(`${config.fallbackBase}/v1/config`);
    assert.equal(response.status, 200);
    assert.ok('levelDesc' in (await response.json()));
  });

  const isBase64 = (text) => {
    try {
      decodeBase64Strict(text);
      return true;
    } catch {
      return false;
    }
  };
  const answering = [
    { mode: 'encoded', status: 200, base64: true, yieldsBase: true },
    { mode: 'plain', status: 200, base64: false, yieldsBase: true, body: /^http:\/\/127\.0\.0\.1:\d+\/\/\/\n$/ },
    { mode: 'garbage', status: 200, base64: false, yieldsBase: false },
    { mode: 'encoded-garbage', status: 200, base64: true, yieldsBase: false },
    { mode: 'status500', status: 500, base64: false, yieldsBase: false },
  ];
  for (const { mode, status, base64, yieldsBase, body: shape } of answering) {
    test(`a relay in mode ${mode} answers ${status} ${yieldsBase ? 'with' : 'without'} the base address`, async () => {
      const response = await ask(MODES.indexOf(mode) + 1);
      assert.equal(response.status, status);
      const body = await response.text();
      assert.equal(isBase64(body), base64);
      if (shape) assert.match(body, shape);
      assert.equal(addressIn(body), yieldsBase ? service.baseUrl : null);
    });
  }

  test('a relay in mode hang never answers', async () => {
    await assert.rejects(ask(MODES.indexOf('hang') + 1, AbortSignal.timeout(500)), { name: 'TimeoutError' });
  });

  test('a relay in mode drop closes the connection without an answer', async () => {
    await assert.rejects(ask(MODES.indexOf('drop') + 1), { name: 'TypeError', message: 'fetch failed' });
  });

  test('relay modes switch at run time and reset to the start-up ones', async () => {
    assert.deepEqual(await service.admin('relays/3', { mode: 'encoded' }), { status: 200, json: { ok: true } });
    assert.equal(addressIn(await (await ask(3)).text()), service.baseUrl);
    await service.admin('reset');
    assert.equal(addressIn(await (await ask(3)).text()), null);
  });
});
