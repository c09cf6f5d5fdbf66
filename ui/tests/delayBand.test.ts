import { describe, expect, it } from 'vitest';
import { delayBand } from '../src/components/node/delayBand';

describe('delayBand', () => {
  it.each([
    [undefined, 'unknown'],
    [Number.NaN, 'unknown'],
    [-1, 'timeout'],
    [-5000, 'timeout'],
    [0, 'fast'],
    [1, 'fast'],
    [199, 'fast'],
    [199.9, 'fast'],
    [200, 'medium'],
    [799, 'medium'],
    [800, 'slow'],
    [5000, 'slow'],
  ])('%s ms reads as %s', (delay, band) => {
    expect(delayBand(delay)).toBe(band);
  });
});
