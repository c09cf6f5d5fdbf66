// The client's side of the wire, written apart from the service: strict Base64 and RC4.
const BASE64_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// Standard Base64 with required, canonical padding; throws on anything else.
export function decodeBase64Strict(text) {
  if (text.length === 0 || text.length % 4 !== 0) throw new Error('base64: length is not a multiple of 4');
  const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const digits = [];
  for (let i = 0; i < text.length - padding; i++) {
    const value = BASE64_ALPHABET.indexOf(text[i]);
    if (value < 0) throw new Error(`base64: invalid character at ${i}`);
    digits.push(value);
  }
  const lastDigit = digits[digits.length - 1];
  if ((padding === 2 && (lastDigit & 0x0f) !== 0) || (padding === 1 && (lastDigit & 0x03) !== 0)) {
    throw new Error('base64: padding bits are not zero');
  }
  const bytes = [];
  let buffer = 0;
  let bits = 0;
  for (const digit of digits) {
    buffer = (buffer << 6) | digit;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((buffer >> bits) & 0xff);
    }
  }
  return Uint8Array.from(bytes);
}

function* rc4Keystream(keyText) {
  const key = new TextEncoder().encode(keyText);
  const state = Array.from({ length: 256 }, (_, i) => i);
  let j = 0;
  for (let i = 0; i < 256; i++) {
    j = (j + state[i] + key[i % key.length]) % 256;
    const swap = state[i];
    state[i] = state[j];
    state[j] = swap;
  }
  let i = 0;
  j = 0;
  for (;;) {
    i = (i + 1) % 256;
    j = (j + state[i]) % 256;
    const swap = state[i];
    state[i] = state[j];
    state[j] = swap;
    yield state[(state[i] + state[j]) % 256];
  }
}

export function rc4Apply(keyText, bytes) {
  const stream = rc4Keystream(keyText);
  return Uint8Array.from(bytes, (byte) => byte ^ stream.next().value);
}

export function decryptText(body, keyText) {
  return new TextDecoder().decode(rc4Apply(keyText, decodeBase64Strict(body)));
}

export function decodeEnvelope(body, keyText = 'VelmoraTusk') {
  return JSON.parse(decryptText(body, keyText));
}
