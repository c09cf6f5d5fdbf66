import { describe, expect, it } from 'vitest';
import { testInBatches } from '../src/screens/proxies/batchTest';
import { mergeDelays } from '../src/screens/proxies/proxyGroups';
import { sortByDelay } from '../src/screens/proxies/memberOrder';

const members = (count: number) => Array.from({ length: count }, (_, index) => `node ${String(index + 1).padStart(2, '0')}`);

/** A latency test the test answers by hand, which records how many run at once. */
function heldTests() {
  const pending: Array<{ name: string; answer: (delay: number | Error) => void }> = [];
  const rounds: string[][] = [];
  let inFlight = 0;
  let lastRoundAt = -1;
  return {
    pending,
    rounds,
    measure(name: string): Promise<number> {
      if (inFlight === 0) lastRoundAt = rounds.push([]) - 1;
      rounds[lastRoundAt].push(name);
      inFlight += 1;
      return new Promise((resolve, reject) =>
        pending.push({
          name,
          answer: (delay) => {
            inFlight -= 1;
            if (delay instanceof Error) reject(delay);
            else resolve(delay);
          },
        }),
      );
    },
    /** Answers every running test with `delayOf(name)`, then lets the batch loop go on. */
    async answerAll(delayOf: (name: string) => number | Error) {
      for (const test of pending.splice(0)) test.answer(delayOf(test.name));
      await new Promise((resolve) => setTimeout(resolve));
    },
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve));

describe('testInBatches', () => {
  it('tests 25 members in rounds of 10, 10 and 5, handing on each round as it ends', async () => {
    const tests = heldTests();
    const handed: Array<[Record<string, number>, number]> = [];
    const outcome = testInBatches(members(25), tests.measure, new AbortController().signal, (results, tested) =>
      handed.push([Object.fromEntries(results), tested]),
    );
    for (let round = 0; round < 3; round += 1) {
      await settled();
      expect(handed).toHaveLength(round);
      await tests.answerAll((name) => Number(name.slice(5)));
    }
    await expect(outcome).resolves.toBe('done');
    expect(tests.rounds.map((round) => round.length)).toEqual([10, 10, 5]);
    expect(tests.rounds.flat()).toEqual(members(25));
    expect(handed.map(([, tested]) => tested)).toEqual([10, 20, 25]);
    expect(handed[2][0]).toEqual({ 'node 21': 21, 'node 22': 22, 'node 23': 23, 'node 24': 24, 'node 25': 25 });
  });

  it('counts a failed test as a timeout without failing the batch', async () => {
    const tests = heldTests();
    const handed: Array<Record<string, number>> = [];
    const outcome = testInBatches(['a', 'b'], tests.measure, new AbortController().signal, (results) =>
      handed.push(Object.fromEntries(results)),
    );
    await settled();
    await tests.answerAll((name) => (name === 'a' ? new Error('GET /proxies/a/delay: 503') : 80));
    await expect(outcome).resolves.toBe('done');
    expect(handed).toEqual([{ a: -1, b: 80 }]);
  });

  it('re-sorts a list ordered by delay after every round', async () => {
    const tests = heldTests();
    const all = members(25);
    let delays: ReadonlyMap<string, number> = new Map();
    const orders: string[][] = [];
    const outcome = testInBatches(all, tests.measure, new AbortController().signal, (results) => {
      delays = mergeDelays(delays, results);
      orders.push(sortByDelay(all, delays));
    });
    // Later nodes answer faster, so each round moves its nodes to the front.
    for (let round = 0; round < 3; round += 1) {
      await settled();
      await tests.answerAll((name) => 1000 - Number(name.slice(5)));
    }
    await outcome;
    expect(orders.map((order) => order.slice(0, 3))).toEqual([
      ['node 10', 'node 09', 'node 08'],
      ['node 20', 'node 19', 'node 18'],
      ['node 25', 'node 24', 'node 23'],
    ]);
    expect(orders[0].slice(10)).toEqual(all.slice(10));
  });

  it('stops when cancelled during a round: that round is not handed on and no further test starts', async () => {
    const tests = heldTests();
    const cancel = new AbortController();
    const handed: number[] = [];
    const outcome = testInBatches(members(25), tests.measure, cancel.signal, (_, tested) => handed.push(tested));
    await settled();
    await tests.answerAll(() => 50);
    await settled();
    expect(tests.rounds).toHaveLength(2);
    cancel.abort();
    await tests.answerAll(() => 50);
    await expect(outcome).resolves.toBe('cancelled');
    expect(handed).toEqual([10]);
    expect(tests.rounds.flat()).toHaveLength(20);
  });

  it.each<[string, string[], boolean]>([
    ['cancelled before it starts, it tests nothing', members(3), true],
    ['an empty group is done at once', [], false],
  ])('%s', async (_, names, cancelled) => {
    const tests = heldTests();
    const cancel = new AbortController();
    if (cancelled) cancel.abort();
    const handed: number[] = [];
    await expect(testInBatches(names, tests.measure, cancel.signal, (_, tested) => handed.push(tested))).resolves.toBe(
      cancelled ? 'cancelled' : 'done',
    );
    expect(tests.rounds).toEqual([]);
    expect(handed).toEqual([]);
  });
});
