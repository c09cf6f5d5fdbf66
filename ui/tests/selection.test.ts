import { describe, expect, it } from 'vitest';
import { parseSelection, withRecordedDelays, type SelectionNode } from '../src/screens/connect/selection';

const node = (name: string, ...delays: unknown[]): SelectionNode => ({
  name,
  history: delays.map((delay) => ({ time: '2026-01-01T00:00:00Z', delay })),
});

describe('withRecordedDelays', () => {
  it.each<[string, SelectionNode, number | undefined]>([
    ['a positive last record is the delay', node('a', 0, 120), 120],
    ['a last record of 0 reads as a timeout, whatever came before', node('a', 80, 0), -1],
    ['a negative last record reads as a timeout', node('a', -3), -1],
    ['a record without a number reads as a timeout', node('a', 'fast'), -1],
    ['an empty history gives no delay', node('a'), undefined],
    ['no history at all gives no delay', { name: 'a' }, undefined],
  ])('%s', (_, seeded, expected) => {
    expect(withRecordedDelays(new Map(), [seeded]).get('a')).toBe(expected);
  });

  it('keeps a known delay, such as a manual test, over an older record', () => {
    const delays = withRecordedDelays(new Map([['a', -1]]), [node('a', 90), node('b', 300)]);
    expect([...delays]).toEqual([
      ['a', -1],
      ['b', 300],
    ]);
  });

  it('returns the same map when nothing is new, so an unchanged poll changes no state', () => {
    const delays = new Map([['a', 90]]);
    expect(withRecordedDelays(delays, [node('a', 200), node('b')])).toBe(delays);
  });

  it.each([['constructor'], ['__proto__'], ['toString'], ['hasOwnProperty']])(
    'a node named %j is seeded like any other',
    (name) => {
      expect(withRecordedDelays(new Map(), [node(name, 42)]).get(name)).toBe(42);
    },
  );
});

describe('parseSelection', () => {
  const answer = {
    mode: 'global',
    mainGroup: 'Proxy',
    selector: 'GLOBAL',
    selected: 'b',
    nodes: [node('a', 5), node('b')],
  };

  it('keeps a well-formed answer as it is', () => {
    const selection = parseSelection(answer);
    expect(selection).toEqual(answer);
    expect(selection.nodes).toBe(answer.nodes);
  });

  it('reads missing or mistyped names of groups as none', () => {
    expect(parseSelection({ mode: 'advanced', mainGroup: 3, nodes: [] })).toEqual({
      mode: 'advanced',
      mainGroup: null,
      selector: null,
      selected: null,
      nodes: [],
    });
  });

  it('leaves out nodes without a text name', () => {
    const nodes = [{ name: 'a' }, { name: 7 }, null, 'b', { name: '' }];
    expect(parseSelection({ ...answer, nodes }).nodes).toEqual([{ name: 'a' }, { name: '' }]);
  });

  it.each([[null], ['smart'], [{ ...answer, mode: 'Smart' }], [{ ...answer, mode: 'rule' }], [{ ...answer, nodes: {} }]])(
    'refuses %j with a readable error',
    (value) => {
      expect(() => parseSelection(value)).toThrow('the back end answered with an unreadable node selection');
    },
  );
});
