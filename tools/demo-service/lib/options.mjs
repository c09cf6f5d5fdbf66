import { parseArgs } from 'node:util';
import { ALERT_MODES } from './content-switches.mjs';
import { RELAY_MODES } from './relays.mjs';

const DEFAULTS = Object.freeze({
  port: 0,
  writeClientConfig: null,
  nodes: 12,
  deadShare: 0.25,
  nodePorts: 64,
  subscription: null,
  relays: ['garbage', 'encoded', 'plain', 'status500'],
  relayKey: 'QuorvelRelay',
  responseKey: 'VelmoraTusk',
  latestVersion: 30011,
  alert: 'shown',
});

const FLAGS = {
  port: { type: 'string' },
  'write-client-config': { type: 'string' },
  nodes: { type: 'string' },
  'dead-share': { type: 'string' },
  'node-ports': { type: 'string' },
  subscription: { type: 'string' },
  relays: { type: 'string' },
  'relay-key': { type: 'string' },
  'response-key': { type: 'string' },
  'latest-version': { type: 'string' },
  alert: { type: 'string' },
  help: { type: 'boolean' },
};

function integerIn(flag, text, min, max) {
  const value = Number(text);
  if (!/^\d+$/.test(text) || value < min || value > max) {
    return { error: `--${flag} must be an integer from ${min} to ${max}` };
  }
  return { value };
}

function share(flag, text) {
  const value = Number(text);
  if (text.trim() === '' || !Number.isFinite(value) || value < 0 || value > 1) {
    return { error: `--${flag} must be a number from 0 to 1` };
  }
  return { value };
}

function relayModes(flag, text) {
  const modes = text.split(',').map((mode) => mode.trim());
  const unknown = modes.find((mode) => !RELAY_MODES.includes(mode));
  if (unknown !== undefined) {
    return { error: `--${flag}: unknown relay mode "${unknown}" (known: ${RELAY_MODES.join(', ')})` };
  }
  return { value: modes };
}

function alertMode(flag, text) {
  return ALERT_MODES.includes(text) ? { value: text } : { error: `--${flag} must be one of ${ALERT_MODES.join(', ')}` };
}

function nonEmpty(flag, text) {
  return text === '' ? { error: `--${flag} must not be empty` } : { value: text };
}

const CONVERTERS = {
  port: ['port', (flag, text) => integerIn(flag, text, 0, 65535)],
  'write-client-config': ['writeClientConfig', nonEmpty],
  nodes: ['nodes', (flag, text) => integerIn(flag, text, 1, 1_000_000)],
  'dead-share': ['deadShare', share],
  'node-ports': ['nodePorts', (flag, text) => integerIn(flag, text, 1, 4096)],
  subscription: ['subscription', nonEmpty],
  relays: ['relays', relayModes],
  'relay-key': ['relayKey', nonEmpty],
  'response-key': ['responseKey', nonEmpty],
  'latest-version': ['latestVersion', (flag, text) => integerIn(flag, text, 0, 0xffffffff)],
  alert: ['alert', alertMode],
};

// Returns { options }, { help: true } or { error }.
export function parseOptions(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: argv, options: FLAGS, strict: true, allowPositionals: false });
  } catch (err) {
    return { error: err.message };
  }
  if (parsed.values.help) return { help: true };
  const options = { ...DEFAULTS };
  for (const [flag, [key, convert]] of Object.entries(CONVERTERS)) {
    const text = parsed.values[flag];
    if (text === undefined) continue;
    const result = convert(flag, text);
    if (result.error) return { error: result.error };
    options[key] = result.value;
  }
  return { options };
}

export const USAGE = `usage: node server.mjs [options]
  --port PORT                  listen on 127.0.0.1:PORT (0 picks a free port; default 0)
  --write-client-config FILE   write the client's service configuration JSON to FILE
  --nodes N                    nodes in the generated subscription (default 12)
  --dead-share F               share of nodes whose port is closed, 0 to 1 (default 0.25)
  --node-ports K               at most K listening ports shared by the live nodes (default 64)
  --subscription FILE          serve FILE as the subscription instead of a generated one
  --relays MODES               comma-separated relay modes, one relay each
                               (${RELAY_MODES.join(', ')}; default ${DEFAULTS.relays.join(',')})
  --relay-key KEY              key of encoded relay answers (default ${DEFAULTS.relayKey})
  --response-key KEY           key of encoded API answers (default ${DEFAULTS.responseKey})
  --latest-version N           version code offered by pc-update (default ${DEFAULTS.latestVersion})
  --alert MODE                 whether pc-alert asks to be shown: ${ALERT_MODES.join(' or ')} (default ${DEFAULTS.alert})
`;
