import { describe, expect, it } from 'vitest';
import { nodeMatcher } from '../src/screens/connect/nodeSearch';

const NODES = [
  { name: '🇭🇰 香港 01' },
  { name: '🇯🇵 日本 02' },
  { name: 'HK Premium 03' },
  { name: 'us-west 04' },
  { name: '🇺🇸 美国 05' },
  { name: 'Hong Kong <b>06</b>' },
  { name: 'ΣΊΣΥΦΟΣ 07' },
];

const matching = nodeMatcher(NODES);
const names = (search: string) => matching(search).map((node) => node.name);

describe('nodeMatcher', () => {
  it.each([
    ['hk', ['HK Premium 03']],
    ['HK', ['HK Premium 03']],
    ['  hK  ', ['HK Premium 03']],
    // A country code finds only names with those letters, not the country's Chinese name or flag emoji.
    ['us', ['us-west 04']],
    ['香港', ['🇭🇰 香港 01']],
    ['0', NODES.map((node) => node.name)],
    ['<b>', ['Hong Kong <b>06</b>']],
    ['σίσυφος', ['ΣΊΣΥΦΟΣ 07']],
    ['kong 06', []],
    ['missing', []],
  ])('%j finds %j in the list order', (search, expected) => {
    expect(names(search)).toEqual(expected);
  });

  it.each([[''], ['   ']])('a blank search %j keeps the very same list', (search) => {
    expect(matching(search)).toBe(NODES);
  });
});
