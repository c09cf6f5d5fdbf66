import { spawn } from 'node:child_process';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { decodeEnvelope } from './wire.mjs';

const SERVER = fileURLToPath(new URL('../server.mjs', import.meta.url));
const FIRST_LINE = /^demo service listening on (http:\/\/127\.0\.0\.1:\d+)$/;

// Runs server.mjs as its own process and waits for the line that announces its base URL.
export async function startService(args = []) {
  const child = spawn(process.execPath, [SERVER, '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  const baseUrl = await new Promise((resolve, reject) => {
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (chunk) => {
      stdout += chunk;
      const end = stdout.indexOf('\n');
      if (end < 0) return;
      const match = FIRST_LINE.exec(stdout.slice(0, end));
      if (match) resolve(match[1]);
      else reject(new Error(`unexpected first line: ${stdout.slice(0, end)}`));
    });
    child.stderr.setEncoding('utf8').on('data', (chunk) => { stderr += chunk; });
    child.once('exit', (code) => reject(new Error(`demo service exited with ${code}: ${stderr}`)));
  });

  const stop = () => new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });

  const admin = async (route, body) => {
    const response = await fetch(`${baseUrl}/__admin/${route}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: response.status, json: await response.json() };
  };

  return { baseUrl, stop, admin };
}

export async function login(baseUrl, username, { password = 'quorvel-demo', key } = {}) {
  const response = await fetch(`${baseUrl}/v1/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username, password }),
  });
  const setCookies = response.headers.getSetCookie();
  return {
    status: response.status,
    envelope: decodeEnvelope(await response.text(), key),
    setCookies,
    // What a cookie jar sends back: the name=value part of each cookie.
    cookie: setCookies.map((header) => header.split(';')[0]).join('; '),
  };
}

export async function getEnvelope(url, cookie) {
  const response = await fetch(url, { headers: cookie ? { Cookie: cookie } : {} });
  return decodeEnvelope(await response.text());
}

// 'open' when something accepts the connection, else the error code (ECONNREFUSED for a closed port).
export function probeTcp(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => {
      socket.destroy();
      resolve('open');
    });
    socket.once('error', (err) => resolve(err.code));
  });
}
