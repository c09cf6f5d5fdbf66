import { describe, expect, it } from 'vitest';
import { createBatch } from '../src/lib/batch';

/** Turns that run only when the test says so. */
function turns() {
  const waiting = new Map<number, () => void>();
  let next = 1;
  return {
    schedule: (run: () => void) => {
      waiting.set(next, run);
      return next++;
    },
    unschedule: (handle: number) => void waiting.delete(handle),
    get scheduled() {
      return waiting.size;
    },
    runAll() {
      const due = [...waiting.values()];
      waiting.clear();
      due.forEach((run) => run());
    },
  };
}

function batchOf(keep: number) {
  const clock = turns();
  const deliveries: number[][] = [];
  const batch = createBatch<number>((items) => deliveries.push(items), { keep, ...clock });
  return { clock, deliveries, batch };
}

describe('createBatch', () => {
  it('hands over everything added before a turn at once, in order, and one turn per batch', () => {
    const { clock, deliveries, batch } = batchOf(100);
    for (let item = 0; item < 50; item += 1) batch.add(item);
    expect(clock.scheduled).toBe(1);
    clock.runAll();
    batch.add(50);
    clock.runAll();
    expect(deliveries).toEqual([Array.from({ length: 50 }, (_, item) => item), [50]]);
    clock.runAll();
    expect(deliveries).toHaveLength(2);
  });

  it.each([
    ['a batch of exactly the kept number stays whole', 10, 10, 0],
    ['a larger one hands over only its newest', 10, 15, 5],
    ['a backlog of many turns stays bounded and keeps the newest', 10, 1000, 990],
  ])('%s', (_, keep, added, first) => {
    const { clock, deliveries, batch } = batchOf(keep);
    for (let item = 0; item < added; item += 1) batch.add(item);
    clock.runAll();
    expect(deliveries[0]).toHaveLength(keep);
    expect(deliveries[0][0]).toBe(first);
  });

  it('after clear, hands over nothing of before, and goes on with what comes next', () => {
    const { clock, deliveries, batch } = batchOf(10);
    batch.add(1);
    batch.clear();
    expect(clock.scheduled).toBe(0);
    batch.add(2);
    clock.runAll();
    expect(deliveries).toEqual([[2]]);
  });
});
