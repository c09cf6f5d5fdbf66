export const FAULT_ENDPOINTS = ['login', 'logout', 'userinfo', 'anno', 'online', 'pc-alert', 'pc-update', 'config', 'sub'];

const FAULT_ANSWERS = ['normal', 'status', 'undecodable', 'not-json', 'envelope', 'code'];

const NORMAL = Object.freeze({ answer: 'normal', delayMs: 0 });
const MAX_DELAY_MS = 600_000;

const isInteger = (value, min, max) => Number.isInteger(value) && value >= min && value <= max;

// Validates an admin fault request; returns { fault } or { error }.
export function parseFault(request) {
  if (request === null || typeof request !== 'object' || Array.isArray(request)) {
    return { error: 'fault must be a JSON object' };
  }
  const { answer = 'normal', delayMs = 0, status = 500, code, info = 'demo refusal', body } = request;
  if (!FAULT_ANSWERS.includes(answer)) {
    return { error: `unknown answer "${answer}" (known: ${FAULT_ANSWERS.join(', ')})` };
  }
  if (!isInteger(delayMs, 0, MAX_DELAY_MS)) return { error: `delayMs must be an integer from 0 to ${MAX_DELAY_MS}` };
  if (answer === 'status' && !isInteger(status, 100, 599)) return { error: 'status must be an integer from 100 to 599' };
  if (answer === 'code' && !isInteger(code, 0, 0xffffffff)) return { error: 'code must be an unsigned 32-bit integer' };
  if (answer === 'code' && typeof info !== 'string') return { error: 'info must be a text' };
  switch (answer) {
    case 'status': return { fault: { answer, delayMs, status } };
    case 'code': return { fault: { answer, delayMs, code, info } };
    // The default wrong envelope lacks "info", which the client must reject.
    case 'envelope': return { fault: { answer, delayMs, body: body === undefined ? { code: 200, msg: 'ok' } : body } };
    default: return { fault: { answer, delayMs } };
  }
}

export class FaultTable {
  #faults = new Map();

  set(endpoint, fault) {
    if (fault.answer === 'normal' && fault.delayMs === 0) this.#faults.delete(endpoint);
    else this.#faults.set(endpoint, fault);
  }

  get(endpoint) {
    return this.#faults.get(endpoint) ?? NORMAL;
  }

  clear() {
    this.#faults.clear();
  }
}

const BAD_GATEWAY_PAGE = '<html><body><h1>502 Bad Gateway</h1></body></html>\n';

// The reply a fault puts in place of the endpoint's own answer (see api.mjs for the reply shape).
export function faultReply(fault) {
  switch (fault.answer) {
    case 'status': return { status: fault.status, raw: `HTTP ${fault.status} from the demo service\n` };
    case 'undecodable': return { raw: BAD_GATEWAY_PAGE };
    case 'not-json': return { text: 'this is not {json' };
    case 'envelope': return { value: fault.body };
    case 'code': return { value: { code: fault.code, info: fault.info, data: null } };
    default: throw new Error(`no fault reply for "${fault.answer}"`);
  }
}
