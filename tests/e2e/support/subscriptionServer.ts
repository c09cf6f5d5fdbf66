import { createServer, type Server } from 'node:http';

/** A proxy group of a served subscription; members name nodes, other groups or built-ins. */
export interface ServedGroup {
  name: string;
  type: 'select' | 'url-test' | 'fallback';
  members: string[];
}

const quoted = (names: string[]) => names.map((name) => JSON.stringify(name)).join(', ');

function groupLine({ name, type, members }: ServedGroup): string {
  // Automatic groups probe a closed port: their tests are not what the client is checked for.
  const probe = type === 'select' ? '' : ', url: "http://127.0.0.1:9/generate_204", interval: 3600';
  return `  - {name: ${JSON.stringify(name)}, type: ${type}, proxies: [${quoted(members)}]${probe}}`;
}

/**
 * A subscription of ordinary nodes with the given names, served the way a provider serves one; by
 * default one select group "Proxy" holds them all. The nodes point at closed ports.
 */
export async function serveSubscription(
  names: string[],
  groups: ServedGroup[] = [{ name: 'Proxy', type: 'select', members: names }],
): Promise<{ server: Server; url: string }> {
  const proxies = names.map(
    (name, index) =>
      `  - {name: ${JSON.stringify(name)}, type: ss, server: 127.0.0.1, port: ${20000 + index}, cipher: aes-128-gcm, password: "secret"}`,
  );
  const yaml = [
    'mixed-port: 7890',
    'mode: rule',
    'proxies:',
    ...proxies,
    'proxy-groups:',
    ...groups.map(groupLine),
    'rules:',
    `  - ${JSON.stringify(`MATCH,${groups[0].name}`)}`,
    '',
  ].join('\n');
  const server = createServer((_, response) => response.writeHead(200, { 'Content-Type': 'text/yaml' }).end(yaml));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('the subscription server has no port');
  return { server, url: `http://127.0.0.1:${address.port}/sub` };
}
