// Hand-written Clash YAML: names and secrets always double-quoted (JSON strings are valid YAML).
const q = JSON.stringify;

function uuidFor(index) {
  return `5f0c3a9e-${(index >>> 16).toString(16).padStart(4, '0')}-4${(index & 0xfff).toString(16).padStart(3, '0')}-8000-${index.toString(16).padStart(12, '0')}`;
}

const PROXY_LINES = {
  ss: (node, index) =>
    `{name: ${q(node.name)}, type: ss, server: ${node.server}, port: ${node.port}, cipher: aes-256-gcm, password: ${q(String(index).padStart(6, '0'))}, udp: true}`,
  vmess: (node, index) =>
    `{name: ${q(node.name)}, type: vmess, server: ${node.server}, port: ${node.port}, uuid: ${uuidFor(index)}, alterId: 0, cipher: auto, udp: true, network: ws, ws-opts: {path: "/ray", headers: {Host: "cdn.quorvel.test"}}}`,
  trojan: (node, index) =>
    `{name: ${q(node.name)}, type: trojan, server: ${node.server}, port: ${node.port}, password: ${q(`trojan-${index}`)}, sni: trojan.quorvel.test, skip-cert-verify: true, udp: true}`,
  vless: (node, index) =>
    `{name: ${q(node.name)}, type: vless, server: ${node.server}, port: ${node.port}, uuid: ${uuidFor(index)}, network: tcp, tls: true, servername: vless.quorvel.test, flow: xtls-rprx-vision, client-fingerprint: chrome, udp: true}`,
};

function group(lines, fields, members) {
  lines.push(`  - name: ${q(fields.name)}`, `    type: ${fields.type}`);
  if (fields.url) lines.push(`    url: ${q(fields.url)}`, '    interval: 300');
  if (fields.type === 'url-test') lines.push('    tolerance: 50');
  lines.push('    proxies:');
  for (const member of members) lines.push(`      - ${q(member)}`);
}

const MAIN_GROUP = 'Proxy';
const AUTO_GROUP = '♻️ 自动选择';
const FALLBACK_GROUP = '🔯 故障转移';
const STREAMING_GROUP = '🎬 Streaming';
const ADBLOCK_GROUP = '🛑 AdBlock';

// nodes: [{ name, protocol, server, port }]; testUrl: the url-test probe address.
export function clashSubscription(nodes, testUrl) {
  const names = nodes.map((node) => node.name);
  const lines = [
    'port: 7890',
    'socks-port: 7891',
    'allow-lan: false',
    'mode: rule',
    'log-level: warning',
    "external-controller: '127.0.0.1:9090'",
    'proxies:',
  ];
  nodes.forEach((node, index) => lines.push(`  - ${PROXY_LINES[node.protocol](node, index)}`));
  lines.push('proxy-groups:');
  group(lines, { name: MAIN_GROUP, type: 'select' }, [AUTO_GROUP, FALLBACK_GROUP, ...names]);
  group(lines, { name: AUTO_GROUP, type: 'url-test', url: testUrl }, names);
  group(lines, { name: FALLBACK_GROUP, type: 'fallback', url: testUrl }, names);
  group(lines, { name: STREAMING_GROUP, type: 'select' }, [MAIN_GROUP, 'DIRECT', ...names.slice(0, 4)]);
  group(lines, { name: ADBLOCK_GROUP, type: 'select' }, ['REJECT', 'DIRECT']);
  lines.push(
    'rules:',
    '  - DOMAIN-SUFFIX,local,DIRECT',
    '  - IP-CIDR,127.0.0.0/8,DIRECT,no-resolve',
    '  - IP-CIDR,192.168.0.0/16,DIRECT,no-resolve',
    `  - ${q(`DOMAIN-SUFFIX,netflix.com,${STREAMING_GROUP}`)}`,
    `  - ${q(`DOMAIN-KEYWORD,youtube,${STREAMING_GROUP}`)}`,
    `  - ${q(`DOMAIN-SUFFIX,doubleclick.net,${ADBLOCK_GROUP}`)}`,
    '  - DOMAIN-SUFFIX,cn,DIRECT',
    `  - MATCH,${MAIN_GROUP}`,
    '',
  );
  return lines.join('\n');
}
