import { describe, expect, it } from 'vitest';
import {
  downloadAddress,
  INVALID_PLATFORM_RESPONSE,
  INVALID_UPDATE_RESPONSE,
  isSafeDownloadAddress,
  parseUpdateOffer,
  parseUpdatePlatform,
  PLATFORM_UNIDENTIFIED,
  versionCode,
  type UpdateOffer,
} from '../src/lib/updateRules';

describe('versionCode', () => {
  it.each([
    ['3.0.10', 30010],
    ['3.0.11', 30011],
    ['3.1.0', 30100],
    ['12.34.56', 123456],
  ])('%s is %i', (version, code) => expect(versionCode(version)).toBe(code));

  it('refuses what is not a release version', () => {
    for (const version of ['3.0', '3.0.10-beta', 'v3.0.10', '']) expect(() => versionCode(version)).toThrow();
  });
});

describe('parseUpdatePlatform', () => {
  it.each(['windows-amd64', 'macos-arm64', 'macos-amd64', 'unsupported'])('accepts %s', (platform) =>
    expect(parseUpdatePlatform(platform)).toBe(platform),
  );

  it.each([
    [null, PLATFORM_UNIDENTIFIED],
    [undefined, PLATFORM_UNIDENTIFIED],
    ['', PLATFORM_UNIDENTIFIED],
    [42, PLATFORM_UNIDENTIFIED],
    [{ platform: 'macos-amd64' }, PLATFORM_UNIDENTIFIED],
    [['macos-amd64'], PLATFORM_UNIDENTIFIED],
    ['linux-amd64', INVALID_PLATFORM_RESPONSE],
    ['MACOS-AMD64', INVALID_PLATFORM_RESPONSE],
    [' macos-amd64', INVALID_PLATFORM_RESPONSE],
  ])('refuses %j with "%s"', (value, text) => expect(() => parseUpdatePlatform(value)).toThrow(new Error(text)));
});

describe('parseUpdateOffer', () => {
  it('reads the flag, the description and each platform address', () => {
    const offer = parseUpdateOffer({ update: true, desc: '<p>new</p>', pc: 'https://a/w.exe', mac: 'https://a/m.dmg', 'mac-intel': 7, download: 'x' });
    expect(offer).toEqual({
      update: true,
      desc: '<p>new</p>',
      downloads: { 'windows-amd64': 'https://a/w.exe', 'macos-arm64': 'https://a/m.dmg', 'macos-amd64': 7 },
    });
  });

  it('takes a description that is not text as none', () => {
    expect(parseUpdateOffer({ update: false, desc: { html: 'x' } }).desc).toBeNull();
  });

  it.each([null, undefined, 'update', 1, [], [{ update: true }], {}, { update: 'true' }, { update: 1 }, { update: null }])(
    'refuses %j',
    (value) => expect(() => parseUpdateOffer(value)).toThrow(new Error(INVALID_UPDATE_RESPONSE)),
  );
});

describe('isSafeDownloadAddress', () => {
  it.each([
    'https://downloads.quorvel.test/desktop/3.0.11/Quorvel-3.0.11-macos-amd64.dmg',
    'HTTPS://Downloads.Quorvel.test/x.dmg',
    'https://cdn.example.com:8443/a/b.dmg?sig=abc&t=1#part',
    'https://[2001:db8::1]/x.dmg',
    'https://例子.测试/安装包.dmg',
  ])('opens %s', (address) => expect(isSafeDownloadAddress(address)).toBe(true));

  it.each([
    ['plain http', 'http://downloads.quorvel.test/x.dmg'],
    ['another scheme', 'ftp://downloads.quorvel.test/x.dmg'],
    ['javascript', 'javascript:alert(1)//https://x'],
    ['no scheme', 'downloads.quorvel.test/x.dmg'],
    ['a user name', 'https://user@downloads.quorvel.test/x.dmg'],
    ['a user name and password', 'https://user:secret@downloads.quorvel.test/x.dmg'],
    ['an empty password', 'https://:@downloads.quorvel.test/x.dmg'],
    ['an empty host', 'https:///x.dmg'],
    ['only the scheme', 'https://'],
    ['a query for a host', 'https://?x'],
    ['a fragment for a host', 'https://#x'],
    ['an unparsable host', 'https://exa mple.com/x.dmg'],
    ['a host with a forbidden character', 'https://exa<mple.com/x.dmg'],
    ['a bad port', 'https://example.com:99999/x.dmg'],
    ['a backslash for the slashes', 'https:\\\\example.com/x.dmg'],
    ['a backslash in the path', 'https://example.com\\@evil.test/x.dmg'],
    ['a leading space', ' https://example.com/x.dmg'],
    ['a trailing newline', 'https://example.com/x.dmg\n'],
    ['a tab inside', 'https://exam\tple.com/x.dmg'],
    ['a space in the path', 'https://example.com/a b.dmg'],
    ['a NUL', 'https://example.com/x.dmg\u0000'],
    ['DEL', 'https://example.com/\u007fx.dmg'],
    ['a C1 control', 'https://example.com/\u0085x.dmg'],
    ['a no-break space', 'https://example.com/\u00a0x.dmg'],
    ['an ideographic space', 'https://example.com/\u3000x.dmg'],
    ['a line separator', 'https://example.com/\u2028x.dmg'],
    ['not a text', 42],
    ['nothing', null],
    ['an empty text', ''],
  ])('refuses %s', (_, address) => expect(isSafeDownloadAddress(address)).toBe(false));
});

describe('downloadAddress', () => {
  const offer: UpdateOffer = {
    update: true,
    desc: null,
    downloads: { 'windows-amd64': 'https://a.test/w.exe', 'macos-arm64': 'https://a.test/arm.dmg', 'macos-amd64': 'https://a.test/intel.dmg' },
  };

  it.each([
    ['windows-amd64', 'https://a.test/w.exe'],
    ['macos-arm64', 'https://a.test/arm.dmg'],
    ['macos-amd64', 'https://a.test/intel.dmg'],
    ['unsupported', null],
    [null, null],
  ] as const)('on %s is %s', (platform, address) => expect(downloadAddress(platform, offer)).toBe(address));

  it('is none without an offer, when the offer says no update, or when its address is unsafe', () => {
    expect(downloadAddress('macos-amd64', null)).toBeNull();
    expect(downloadAddress('macos-amd64', { ...offer, update: false })).toBeNull();
    const hostile = { ...offer, downloads: { ...offer.downloads, 'macos-amd64': 'http://a.test/intel.dmg' } };
    expect(downloadAddress('macos-amd64', hostile)).toBeNull();
    expect(downloadAddress('macos-arm64', hostile)).toBe('https://a.test/arm.dmg');
  });
});
