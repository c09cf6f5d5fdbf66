import { describe, expect, it } from 'vitest';
import {
  congestionRank,
  filterMembers,
  sortByCongestion,
  sortByDelay,
  sortByName,
  type CongestionMap,
} from '../src/screens/proxies/memberOrder';

describe('filterMembers', () => {
  const members = ['🇭🇰 香港 01', '🇹🇼 台湾 01 [IPLC]', 'JP Tokyo', 'jp osaka'];

  it.each<[string, string, string[]]>([
    ['ignores case', 'JP', ['JP Tokyo', 'jp osaka']],
    ['trims the search text', '  iplc ', ['🇹🇼 台湾 01 [IPLC]']],
    ['finds text inside a name', '香港', ['🇭🇰 香港 01']],
    ['finds nothing for text no name holds', 'hk', []],
    ['treats pattern characters as text', '[iplc]', ['🇹🇼 台湾 01 [IPLC]']],
  ])('%s', (_, search, expected) => {
    expect(filterMembers(members, search)).toEqual(expected);
  });

  it.each([[''], ['   ']])('returns the list itself for the search %j', (search) => {
    expect(filterMembers(members, search)).toBe(members);
  });
});

describe('sortByName', () => {
  it.each<[string, string[], string[]]>([
    ['en-US', ['beta', 'Alpha', 'alpha', 'Émile', 'Zed'], ['alpha', 'Alpha', 'beta', 'Émile', 'Zed']],
    ['zh-CN', ['香港 01', '美国 01', '日本 01', '台湾 01'], ['美国 01', '日本 01', '台湾 01', '香港 01']],
  ])('orders names the way %s reads them', (language, members, expected) => {
    expect(sortByName(members, new Intl.Collator(language))).toEqual(expected);
  });

  it('leaves the given list as it was', () => {
    const members = ['b', 'a'];
    sortByName(members, new Intl.Collator('en-US'));
    expect(members).toEqual(['b', 'a']);
  });
});

describe('sortByDelay', () => {
  const delays = new Map([
    ['slow', 900],
    ['fast', 40],
    ['timeout', -1],
    ['also-fast', 40],
    ['zero', 0],
  ]);

  it('puts the fastest first, failed and untested nodes last, and keeps the core order between equals', () => {
    const members = ['untested', 'slow', 'timeout', 'fast', 'other-untested', 'also-fast'];
    expect(sortByDelay(members, delays)).toEqual(['fast', 'also-fast', 'slow', 'untested', 'timeout', 'other-untested']);
  });

  it('puts a node whose history ended in 0 (kept as -1) after every measured node', () => {
    const recorded = new Map([
      ['failed', -1],
      ['measured', 4000],
    ]);
    expect(sortByDelay(['failed', 'measured'], recorded)).toEqual(['measured', 'failed']);
  });

  it('counts a measured 0 as a number like any other', () => {
    expect(sortByDelay(['slow', 'zero'], delays)).toEqual(['zero', 'slow']);
  });
});

describe('congestion', () => {
  const congestion: CongestionMap = {
    free: { text: '畅通', color: '#0a0' },
    busy: { text: '拥挤', color: 'orange' },
    full: { text: '爆满', color: 'rgb(200, 0, 0)' },
    down: { text: '维护', color: 'grey' },
    odd: { text: 'quiet', color: '#000' },
    proto: { text: 'constructor', color: '#000' },
  };

  it.each<[string, number]>([
    ['free', 0],
    ['busy', 1],
    ['full', 2],
    ['down', 3],
    ['odd', 4],
    ['proto', 4],
    ['absent', 4],
    ['constructor', 4],
    ['__proto__', 4],
  ])('ranks %s as %i', (name, rank) => {
    expect(congestionRank(congestion, name)).toBe(rank);
  });

  it('sorts by rank and keeps the core order between equal ranks', () => {
    const members = ['absent', 'down', 'busy', 'odd', 'free', 'full', 'constructor'];
    expect(sortByCongestion(members, congestion)).toEqual(['free', 'busy', 'full', 'down', 'absent', 'odd', 'constructor']);
  });
});
