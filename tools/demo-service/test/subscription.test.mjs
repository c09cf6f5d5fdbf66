import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { login, probeTcp, startService } from '../test-support/service-process.mjs';
import { parseYaml } from '../test-support/yaml.mjs';

const BUILT_IN = new Set(['DIRECT', 'REJECT']);

async function withService(args, run) {
  const service = await startService(args);
  try {
    return await run(service);
  } finally {
    await service.stop();
  }
}

async function download(service) {
  const { pc_sub: link } = (await login(service.baseUrl, 'demo@quorvel.test')).envelope.data;
  const response = await fetch(link);
  assert.equal(response.status, 200);
  return response.text();
}

// The checks a Clash core makes before it accepts a file.
function assertLoadable(config) {
  assert.ok(Array.isArray(config.proxies) && config.proxies.length > 0);
  const proxies = new Set(config.proxies.map((proxy) => proxy.name));
  assert.equal(proxies.size, config.proxies.length, 'node names are unique');
  for (const proxy of config.proxies) {
    assert.equal(typeof proxy.server, 'string', proxy.name);
    assert.ok(Number.isInteger(proxy.port) && proxy.port > 0, proxy.name);
  }
  const groups = new Set(config['proxy-groups'].map((group) => group.name));
  const known = (name) => proxies.has(name) || groups.has(name) || BUILT_IN.has(name);
  for (const group of config['proxy-groups']) {
    assert.ok(['select', 'url-test', 'fallback'].includes(group.type), group.name);
    if (group.type !== 'select') assert.match(group.url, /^http:\/\//, group.name);
    for (const member of group.proxies) assert.ok(known(member), `${group.name} -> ${member}`);
  }
  const rules = config.rules;
  assert.match(rules.at(-1), /^MATCH,/);
  for (const rule of rules) {
    const parts = rule.split(',');
    assert.ok(known(parts[0] === 'MATCH' ? parts[1] : parts[2]), rule);
  }
}

describe('generated subscription', () => {
  const cases = [
    { nodes: 20, deadShare: 0.25, dead: 5 },
    { nodes: 7, deadShare: 0, dead: 0 },
    { nodes: 3, deadShare: 1, dead: 3 },
  ];
  for (const { nodes, deadShare, dead } of cases) {
    test(`${nodes} nodes with a dead share of ${deadShare}: ${dead} ports closed, the rest accept TCP`, () =>
      withService(['--nodes', String(nodes), '--dead-share', String(deadShare)], async (service) => {
        const config = await parseYaml(await download(service));
        assertLoadable(config);
        assert.equal(config.proxies.length, nodes);
        const probes = await Promise.all(config.proxies.map((proxy) => probeTcp(proxy.port)));
        assert.equal(probes.filter((result) => result === 'open').length, nodes - dead);
        assert.equal(probes.filter((result) => result === 'ECONNREFUSED').length, dead);
      }));
  }

  test('names, protocols and groups look like a real provider\'s', () =>
    withService(['--nodes', '16'], async (service) => {
      const config = await parseYaml(await download(service));
      const names = config.proxies.map((proxy) => proxy.name);
      assert.ok(names.includes('🇭🇰 香港 01'));
      assert.ok(names.includes('🇹🇼 台湾 01 [IPLC] #x1.5: 专线'), 'YAML indicators survive quoting');
      assert.deepEqual(new Set(config.proxies.map((proxy) => proxy.type)), new Set(['ss', 'vmess', 'trojan', 'vless']));
      const main = config['proxy-groups'].find((group) => group.name === 'Proxy');
      assert.equal(main.type, 'select');
      const auto = config['proxy-groups'].find((group) => group.type === 'url-test');
      assert.deepEqual(auto.proxies, names);
      assert.deepEqual(main.proxies.filter((member) => names.includes(member)), names);
      assert.ok(main.proxies.includes(auto.name));
      const testUrl = await fetch(auto.url);
      assert.equal(testUrl.status, 204);
    }));

  test('10,000 nodes stay loadable and uniquely named', () =>
    withService(['--nodes', '10000'], async (service) => {
      const config = await parseYaml(await download(service));
      assertLoadable(config);
      assert.equal(config.proxies.length, 10000);
    }));
});

describe('subscription download', () => {
  test('--subscription FILE is served byte for byte', async () => {
    const dir = await mkdtemp(join(tmpdir(), 'demo-sub-'));
    const file = join(dir, 'given.yaml');
    const text = 'proxies: []\nproxy-providers:\n  remote: {type: http, url: "http://127.0.0.1:1/p.yaml"}\n# 注释 🇯🇵\n';
    await writeFile(file, text);
    try {
      await withService(['--subscription', file], async (service) => assert.equal(await download(service), text));
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });

  test('an unknown token is refused with 403', () =>
    withService([], async (service) => {
      const response = await fetch(`${service.baseUrl}/sub/00000000000000000000000000000000`);
      assert.equal(response.status, 403);
    }));
});
