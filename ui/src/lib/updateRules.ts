// What the service's update answers mean: the platform, the offer and its download address.

export const UPDATE_PLATFORMS = ['windows-amd64', 'macos-arm64', 'macos-amd64', 'unsupported'] as const;
export type UpdatePlatform = (typeof UPDATE_PLATFORMS)[number];
export type DownloadPlatform = Exclude<UpdatePlatform, 'unsupported'>;

export const PLATFORM_UNIDENTIFIED = 'Unable to identify the update platform';
export const INVALID_PLATFORM_RESPONSE = 'Invalid update platform response';
export const INVALID_UPDATE_RESPONSE = 'Invalid update response';

export interface UpdateOffer {
  update: boolean;
  /** HTML, shown only after sanitising. */
  desc: string | null;
  /** The download address for each platform, as the service sent it (checked before use). */
  downloads: Record<DownloadPlatform, unknown>;
}

const OFFER_KEYS: Record<DownloadPlatform, string> = {
  'windows-amd64': 'pc',
  'macos-arm64': 'mac',
  'macos-amd64': 'mac-intel',
};

/** "3.0.10" → 30010: the version code the service compares. */
export function versionCode(version: string): number {
  const parts = /^(\d+)\.(\d+)\.(\d+)$/.exec(version);
  if (!parts) throw new Error(`not a release version: ${version}`);
  const [, major, minor, patch] = parts.map(Number);
  return major * 10_000 + minor * 100 + patch;
}

/** The platform named by `get_update_platform`; anything else is an error with the texts above. */
export function parseUpdatePlatform(value: unknown): UpdatePlatform {
  if (typeof value !== 'string' || value === '') throw new Error(PLATFORM_UNIDENTIFIED);
  if (!(UPDATE_PLATFORMS as readonly string[]).includes(value)) throw new Error(INVALID_PLATFORM_RESPONSE);
  return value as UpdatePlatform;
}

/** The offer of `fetch_pc_update`: an object with a boolean "update", or an error. */
export function parseUpdateOffer(value: unknown): UpdateOffer {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new Error(INVALID_UPDATE_RESPONSE);
  const record = value as Record<string, unknown>;
  if (typeof record.update !== 'boolean') throw new Error(INVALID_UPDATE_RESPONSE);
  const downloads = Object.fromEntries(
    Object.entries(OFFER_KEYS).map(([platform, key]) => [platform, record[key]]),
  ) as Record<DownloadPlatform, unknown>;
  return { update: record.update, desc: typeof record.desc === 'string' ? record.desc : null, downloads };
}

const HTTPS_START = /^https:\/\/[^/\\?#\s]/i;

// C0 controls and space, DEL and C1 controls, the backslash, and any other white space.
function hasForbiddenCharacter(text: string): boolean {
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    if (code <= 0x20 || (code >= 0x7f && code <= 0x9f) || char === '\\' || /\s/.test(char)) return true;
  }
  return false;
}

/**
 * Whether the service's address may be handed to the system browser: https to a named host, no
 * credentials, nothing a command line or a lenient parser could read differently.
 */
export function isSafeDownloadAddress(address: unknown): address is string {
  if (typeof address !== 'string' || !HTTPS_START.test(address) || hasForbiddenCharacter(address)) return false;
  // Even empty credentials ("https://:@host") put a second host-looking part in front of the host.
  const authority = address.slice('https://'.length).split(/[/?#]/, 1)[0];
  if (authority.includes('@')) return false;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  return url.protocol === 'https:' && url.hostname !== '' && url.username === '' && url.password === '';
}

/** The address to open for this platform, or null when there is no offer or no usable address. */
export function downloadAddress(platform: UpdatePlatform | null, offer: UpdateOffer | null): string | null {
  if (!offer?.update || platform === null || platform === 'unsupported') return null;
  const address = offer.downloads[platform];
  return isSafeDownloadAddress(address) ? address : null;
}
