import { randomBytes } from 'node:crypto';

const SESSION_COOKIE = 'quorvel_session';
const SESSION_LIFETIME_S = 7 * 24 * 60 * 60;

function parseCookieHeader(header) {
  const cookies = new Map();
  for (const part of (header ?? '').split(';')) {
    const eq = part.indexOf('=');
    if (eq <= 0) continue;
    const name = part.slice(0, eq).trim();
    if (!cookies.has(name)) cookies.set(name, part.slice(eq + 1).trim());
  }
  return cookies;
}

export class SessionStore {
  #sessions = new Map();

  // Returns the Set-Cookie value of the new session.
  open(email) {
    const token = randomBytes(24).toString('hex');
    const expiresAt = Date.now() + SESSION_LIFETIME_S * 1000;
    this.#sessions.set(token, { email, expiresAt });
    return `${SESSION_COOKIE}=${token}; Path=/; HttpOnly; SameSite=Lax; Max-Age=${SESSION_LIFETIME_S}; Expires=${new Date(expiresAt).toUTCString()}`;
  }

  // The account email of the request's session, or null.
  emailOf(cookieHeader) {
    const token = parseCookieHeader(cookieHeader).get(SESSION_COOKIE);
    const session = token === undefined ? undefined : this.#sessions.get(token);
    if (!session) return null;
    if (session.expiresAt <= Date.now()) {
      this.#sessions.delete(token);
      return null;
    }
    return session.email;
  }

  // Returns the Set-Cookie value that removes the cookie.
  close(cookieHeader) {
    const token = parseCookieHeader(cookieHeader).get(SESSION_COOKIE);
    if (token !== undefined) this.#sessions.delete(token);
    return `${SESSION_COOKIE}=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT`;
  }

  clear() {
    this.#sessions.clear();
  }
}
