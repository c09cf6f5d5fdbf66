import { encryptToBase64 } from './rc4.mjs';

export const RELAY_MODES = ['encoded', 'plain', 'garbage', 'encoded-garbage', 'status500', 'hang', 'drop'];

const ERROR_PAGE = '<!doctype html><html><head><title>500 Internal Server Error</title></head><body><h1>500 Internal Server Error</h1></body></html>\n';

// What a relay in `mode` answers: { status, body }, or { hang: true } / { drop: true } for no answer.
export function relayAnswer(mode, apiBase, relayKey) {
  switch (mode) {
    case 'encoded':
      return { status: 200, body: encryptToBase64(apiBase, relayKey) };
    case 'plain':
      return { status: 200, body: `${apiBase}///\n` };
    case 'garbage':
      return { status: 200, body: '<html><body>relay parking page</body></html>\n' };
    case 'encoded-garbage':
      return { status: 200, body: encryptToBase64('maintenance window, come back later', relayKey) };
    case 'status500':
      return { status: 500, body: ERROR_PAGE };
    case 'hang':
      return { hang: true };
    case 'drop':
      return { drop: true };
    default:
      throw new Error(`unknown relay mode "${mode}"`);
  }
}
