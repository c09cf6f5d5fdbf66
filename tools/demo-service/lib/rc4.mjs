// Plain RC4: standard key schedule, no keystream bytes dropped.
function rc4(key, data) {
  const keyBytes = Buffer.from(key);
  if (keyBytes.length === 0) throw new Error('rc4 key must not be empty');
  const s = new Uint8Array(256);
  for (let i = 0; i < 256; i++) s[i] = i;
  for (let i = 0, j = 0; i < 256; i++) {
    j = (j + s[i] + keyBytes[i % keyBytes.length]) & 0xff;
    [s[i], s[j]] = [s[j], s[i]];
  }
  const input = Buffer.from(data);
  const output = Buffer.alloc(input.length);
  for (let n = 0, i = 0, j = 0; n < input.length; n++) {
    i = (i + 1) & 0xff;
    j = (j + s[i]) & 0xff;
    [s[i], s[j]] = [s[j], s[i]];
    output[n] = input[n] ^ s[(s[i] + s[j]) & 0xff];
  }
  return output;
}

export function encryptToBase64(text, key) {
  return rc4(key, Buffer.from(text, 'utf8')).toString('base64');
}
