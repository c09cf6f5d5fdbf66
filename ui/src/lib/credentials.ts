import { deleteSavedPassword, getSavedPassword, savePassword } from './commands';
import { readStored, removeStored, writeStored } from './storage';

const SAVED_EMAIL_KEY = 'quorvel:saved-email';
const REMEMBER_KEY = 'quorvel:remember';
// Older versions kept the password here in the clear.
const LEGACY_PASSWORD_KEY = 'quorvel:saved-password';

export function rememberedEmail(): string {
  return readStored(SAVED_EMAIL_KEY) ?? '';
}

export function rememberChosen(): boolean {
  return readStored(REMEMBER_KEY) === 'true';
}

/**
 * The password kept for this e-mail in the system's credential store, or null. A password left in
 * page storage by an older version is moved into the store first, and leaves page storage either way.
 */
export async function rememberedPassword(email: string): Promise<string | null> {
  const legacy = readStored(LEGACY_PASSWORD_KEY);
  if (legacy !== null) {
    removeStored(LEGACY_PASSWORD_KEY);
    if (legacy !== '') {
      await savePassword(email, legacy).catch(() => undefined);
      return legacy;
    }
  }
  const saved = await getSavedPassword(email).catch(() => null);
  return typeof saved === 'string' && saved !== '' ? saved : null;
}

/**
 * Keeps the e-mail in page storage, dropping the password of an e-mail remembered before; the new
 * password is stored only once the service has accepted it.
 */
export async function rememberEmail(email: string): Promise<void> {
  const previous = rememberedEmail();
  writeStored(SAVED_EMAIL_KEY, email);
  writeStored(REMEMBER_KEY, 'true');
  if (previous !== '' && previous !== email) await forgetPassword(previous);
}

/** Stores the password in the credential store; false when no store is reachable. */
export async function rememberPassword(email: string, password: string): Promise<boolean> {
  return savePassword(email, password).then(
    () => true,
    () => false,
  );
}

export async function forgetPassword(email: string): Promise<void> {
  await deleteSavedPassword(email).catch(() => undefined);
}

/** Forgets the remembered e-mail and the passwords of it and of the e-mail being signed in with. */
export async function forgetCredentials(email: string): Promise<void> {
  const previous = rememberedEmail();
  removeStored(SAVED_EMAIL_KEY);
  removeStored(REMEMBER_KEY);
  removeStored(LEGACY_PASSWORD_KEY);
  const emails = new Set([previous, email].filter((value) => value !== ''));
  await Promise.all([...emails].map(forgetPassword));
}
