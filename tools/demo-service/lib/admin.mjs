import net from 'node:net';
import { FAULT_ENDPOINTS, parseFault } from './faults.mjs';
import { parseJson, readBody, sendJson } from './http-io.mjs';
import { RELAY_MODES } from './relays.mjs';

export const ADMIN_PREFIX = '/__admin/';

const LOOPBACK = new net.BlockList();
LOOPBACK.addSubnet('127.0.0.0', 8, 'ipv4');
LOOPBACK.addAddress('::1', 'ipv6');

// Only the machine itself may flip switches (BlockList also matches IPv4-mapped IPv6 peers).
export function isLoopbackPeer(address) {
  if (net.isIPv4(address)) return LOOPBACK.check(address, 'ipv4');
  return net.isIPv6(address) && LOOPBACK.check(address, 'ipv6');
}

function decodeSegment(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

async function jsonBody(req) {
  const text = await readBody(req);
  if (text === null) return { error: 'request body is too large' };
  const parsed = parseJson(text);
  return parsed.error ? { error: `request body is not JSON: ${parsed.error}` } : parsed;
}

// relayModes is the live array the relay routes read; reset restores initialRelayModes.
export function createAdmin({ accounts, sessions, faults, content, relayModes, initialRelayModes }) {
  const routes = [
    {
      pattern: /^faults\/([^/]+)$/,
      run(endpoint, body) {
        if (!FAULT_ENDPOINTS.includes(endpoint)) {
          return `unknown endpoint "${endpoint}" (known: ${FAULT_ENDPOINTS.join(', ')})`;
        }
        const { fault, error } = parseFault(body);
        if (error) return error;
        faults.set(endpoint, fault);
        return null;
      },
    },
    {
      pattern: /^accounts\/([^/]+)$/,
      run: (email, body) => accounts.update(email, body),
    },
    {
      pattern: /^content$/,
      run: (_, body) => content.update(body),
    },
    {
      pattern: /^relays\/(\d+)$/,
      run(number, body) {
        const index = Number(number) - 1;
        if (index < 0 || index >= relayModes.length) return `no relay ${number} (relays 1 to ${relayModes.length})`;
        const mode = body?.mode;
        if (!RELAY_MODES.includes(mode)) return `unknown relay mode "${mode}" (known: ${RELAY_MODES.join(', ')})`;
        relayModes[index] = mode;
        return null;
      },
    },
    {
      pattern: /^sessions\/expire$/,
      bodyless: true,
      run() {
        sessions.clear();
        return null;
      },
    },
    {
      pattern: /^reset$/,
      bodyless: true,
      run() {
        faults.clear();
        accounts.reset();
        content.reset();
        sessions.clear();
        relayModes.splice(0, relayModes.length, ...initialRelayModes);
        return null;
      },
    },
  ];

  return async function handleAdmin(req, res, route) {
    if (!isLoopbackPeer(req.socket.remoteAddress)) {
      return sendJson(res, 403, { error: 'admin switches answer loopback peers only' });
    }
    if (req.method !== 'POST') return sendJson(res, 405, { error: 'admin switches take POST' });
    for (const { pattern, bodyless, run } of routes) {
      const match = pattern.exec(route);
      if (!match) continue;
      const argument = decodeSegment(match[1] ?? '');
      if (argument === null) return sendJson(res, 400, { error: `malformed admin switch "${route}"` });
      const body = bodyless ? {} : await jsonBody(req);
      const error = body.error ?? (await run(argument, bodyless ? undefined : body.value));
      return error ? sendJson(res, 400, { error }) : sendJson(res, 200, { ok: true });
    }
    return sendJson(res, 404, { error: `unknown admin switch "${route}"` });
  };
}
