import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { AccountStore } from './accounts.mjs';
import { ADMIN_PREFIX, createAdmin } from './admin.mjs';
import { createApi } from './api.mjs';
import { clashSubscription } from './clash-yaml.mjs';
import { ContentSwitches } from './content-switches.mjs';
import { LOGIN_BACKGROUND_PATH, LOGIN_BACKGROUND_SVG } from './content.mjs';
import { FaultTable } from './faults.mjs';
import { send } from './http-io.mjs';
import { openNodePorts } from './node-ports.mjs';
import { planNodes } from './nodes.mjs';
import { relayAnswer } from './relays.mjs';
import { SessionStore } from './sessions.mjs';

// The fallback base differs from what relays announce, so discovery tests can tell them apart.
const FALLBACK_PREFIX = '/fallback';
const RELAY_ROUTE = /^\/relay\/(\d+)$/;

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host: '127.0.0.1', port }, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

function subscriptionFor(plan, nodePorts, baseUrl) {
  let live = 0;
  const nodes = plan.map((node) => ({
    ...node,
    server: '127.0.0.1',
    port: node.dead ? nodePorts.deadPort : nodePorts.livePorts[live++ % nodePorts.livePorts.length],
  }));
  // Encoded once: benchmarks download large subscriptions many times.
  const body = Buffer.from(clashSubscription(nodes, `${baseUrl}/generate_204`));
  return { body, nodeNames: plan.map((node) => node.name) };
}

export async function startDemoService(options) {
  const file = options.subscription === null ? null : await readFile(options.subscription);
  const plan = file === null ? planNodes(options.nodes, options.deadShare) : [];
  const liveNodes = plan.filter((node) => !node.dead).length;
  const nodePorts = await openNodePorts(Math.min(liveNodes, options.nodePorts));
  const server = http.createServer();
  let port;
  try {
    port = await listen(server, options.port);
  } catch (err) {
    await nodePorts.close();
    throw err;
  }
  const baseUrl = `http://127.0.0.1:${port}`;
  const subscription = file === null ? subscriptionFor(plan, nodePorts, baseUrl) : { body: file, nodeNames: [] };
  const stopping = new AbortController();

  const accounts = new AccountStore(baseUrl);
  const sessions = new SessionStore();
  const faults = new FaultTable();
  const content = new ContentSwitches({ alert: options.alert, latestVersion: options.latestVersion });
  const relayModes = [...options.relays];
  const api = createApi({ accounts, sessions, faults, content, baseUrl, subscription, responseKey: options.responseKey });
  const handleAdmin = createAdmin({ accounts, sessions, faults, content, relayModes, initialRelayModes: options.relays });

  function answerRelay(req, res, number) {
    const mode = relayModes[number - 1];
    if (mode === undefined) return send(res, 404, 'no such relay\n');
    const answer = relayAnswer(mode, baseUrl, options.relayKey);
    if (answer.drop) return req.socket.destroy();
    // A hanging relay keeps the request open until the client gives up or the service stops.
    if (answer.hang) return undefined;
    return send(res, answer.status, answer.body);
  }

  async function route(req, res) {
    const url = new URL(req.url, baseUrl);
    const path = url.pathname;
    if (path.startsWith(ADMIN_PREFIX)) return handleAdmin(req, res, path.slice(ADMIN_PREFIX.length));
    const relay = RELAY_ROUTE.exec(path);
    if (relay) return answerRelay(req, res, Number(relay[1]));
    if (path === '/generate_204') return res.writeHead(204).end();
    if (path === LOGIN_BACKGROUND_PATH) return send(res, 200, LOGIN_BACKGROUND_SVG, { 'Content-Type': 'image/svg+xml' });
    const apiPath = path.startsWith(`${FALLBACK_PREFIX}/`) ? path.slice(FALLBACK_PREFIX.length) : path;
    const endpoint = api.find(apiPath);
    if (!endpoint) return send(res, 404, 'not found\n');
    if (req.method !== endpoint.method) return send(res, 405, 'method not allowed\n', { Allow: endpoint.method });
    return api.serve(endpoint, req, res, url, stopping.signal);
  }

  server.on('request', (req, res) => {
    route(req, res).catch((err) => {
      if (!stopping.signal.aborted) send(res, 500, `demo service failure: ${err.message}\n`);
    });
  });

  return {
    baseUrl,
    clientConfig: {
      relays: options.relays.map((_, index) => `${baseUrl}/relay/${index + 1}`),
      relayKey: options.relayKey,
      fallbackBase: `${baseUrl}${FALLBACK_PREFIX}`,
      responseKey: options.responseKey,
    },
    async close() {
      stopping.abort();
      const closed = new Promise((resolve) => server.close(resolve));
      server.closeAllConnections();
      await Promise.all([closed, nodePorts.close()]);
    },
  };
}
