import { describe, expect, it } from 'vitest';
import { displayedNodeName, FLAG_CODES, flagCode, flagMark } from '../src/components/node/flag';
import { flagImage } from '../src/components/node/flagImages';

describe('flagCode', () => {
  it.each([
    ['🇭🇰 香港 01', 'hk'],
    ['🇹🇼 台湾 01 [IPLC] #x1.5: 专线', 'tw'],
    ['日本东京 IPLC', 'jp'],
    ['新加坡-02', 'sg'],
    ['美国 洛杉矶', 'us'],
    ['韩国', 'kr'],
    ['英国伦敦', 'gb'],
    ['德国', 'de'],
    ['法国', 'fr'],
    ['加拿大', 'ca'],
    ['澳大利亚 悉尼', 'au'],
    ['印度 孟买', 'in'],
    ['巴西', 'br'],
    ['俄罗斯', 'ru'],
    ['泰国', 'th'],
    ['越南', 'vn'],
    ['马来西亚', 'my'],
    ['菲律宾', 'ph'],
    ['印尼 雅加达', 'id'],
    // Two countries: the table's order decides, not the position in the name.
    ['香港 → 台湾 中转', 'tw'],
    ['美国 via 日本', 'jp'],
    ['印尼 via 印度', 'in'],
  ])('%s shows the flag %s', (name, code) => {
    expect(flagCode(name)).toBe(code);
  });

  it.each([
    ['HK 01'],
    ['Hong Kong'],
    ['us-west'],
    ['台北'],
    [''],
    ['<b>香 港</b>'],
  ])('%j names no known country', (name) => {
    expect(flagCode(name)).toBeNull();
  });
});

describe('flagMark and displayedNodeName', () => {
  it.each([
    // The country word decides; the leading emoji is not shown a second time.
    ['🇭🇰 香港 01', { kind: 'image', code: 'hk' }, '香港 01'],
    // Without a known word the emoji is the flag.
    ['🇦🇷 Buenos Aires', { kind: 'emoji', emoji: '🇦🇷' }, 'Buenos Aires'],
    ['日本 🇯🇵', { kind: 'image', code: 'jp' }, '日本 🇯🇵'],
    ['Direct 🇺🇸', { kind: 'neutral' }, 'Direct 🇺🇸'],
    ['HK 01', { kind: 'neutral' }, 'HK 01'],
    // A name that is only a flag keeps it: there would be nothing left to read.
    ['🇺🇸', { kind: 'neutral' }, '🇺🇸'],
    ['🇺🇸  ', { kind: 'neutral' }, '🇺🇸  '],
    // A lone regional indicator is not a flag.
    ['🇺 US', { kind: 'neutral' }, '🇺 US'],
    ['', { kind: 'neutral' }, ''],
  ])('%j shows %j beside %j', (name, mark, shown) => {
    expect(flagMark(name)).toEqual(mark);
    expect(displayedNodeName(name)).toBe(shown);
  });
});

describe('flagImage', () => {
  it('has an image of its own for every country a name can give', () => {
    const images = FLAG_CODES.map(flagImage);
    expect(new Set(images).size).toBe(FLAG_CODES.length);
    expect(images.every((image) => image !== null && image.length > 0)).toBe(true);
  });

  it('has none for a code it does not ship', () => {
    expect(flagImage('zz')).toBeNull();
  });
});
