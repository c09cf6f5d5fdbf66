import { describe, expect, it } from 'vitest';
import { createLineSplitter } from '../src/lib/lineSplitter';
import { formatRate } from '../src/lib/rates';
import { parseTrafficSample } from '../src/lib/trafficSample';

describe('formatRate', () => {
  it.each([
    [0, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1023.6, '1024 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.00 MB'],
    [3 * 1048576, '3.00 MB'],
    [5 * 1024 ** 4, '5242880.00 MB'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
  ])('%s bytes per second read %s', (rate, text) => {
    expect(formatRate(rate)).toBe(text);
  });
});

describe('createLineSplitter', () => {
  it.each([
    ['one whole line', ['a\n'], [['a']]],
    ['several lines in one piece, in order', ['a\nb\nc\n'], [['a', 'b', 'c']]],
    ['a line split across pieces comes once, with its line feed', ['{"up":', '1}', '\n'], [[], [], ['{"up":1}']]],
    ['the unfinished tail waits for the next piece', ['a\nb', 'c\n'], [['a'], ['bc']]],
    ['blank lines are lines too', ['\n\n'], [['', '']]],
    ['an empty piece completes nothing', ['a', ''], [[], []]],
  ])('%s', (_, pieces, expected) => {
    const splitter = createLineSplitter();
    expect(pieces.map((piece) => splitter.push(piece))).toEqual(expected);
  });

  it('drops an unfinished line that grows past its limit, and goes on with the next one', () => {
    const splitter = createLineSplitter(8);
    expect(splitter.push('123456789')).toEqual([]);
    expect(splitter.push('tail\nnext\n')).toEqual(['tail', 'next']);
  });
});

describe('parseTrafficSample', () => {
  it.each([
    ['a sample', '{"up":512,"down":1536}', { up: 512, down: 1536 }],
    ['surrounding white space and a carriage return', '  {"up":1,"down":2}\r', { up: 1, down: 2 }],
    ['fractions', '{"up":0.5,"down":1.25}', { up: 0.5, down: 1.25 }],
    ['a missing value is 0', '{"down":7}', { up: 0, down: 7 }],
    ['an object without either', '{}', { up: 0, down: 0 }],
    ['a value that is not a number is 0', '{"up":"12","down":null}', { up: 0, down: 0 }],
    ['a negative value is 0', '{"up":-3,"down":4}', { up: 0, down: 4 }],
    ['a blank line', '   ', null],
    ['not JSON', '{"up":1', null],
    ['JSON that is not an object', '[1,2]', null],
    ['a number', '42', null],
    ['null', 'null', null],
  ])('%s', (_, line, expected) => {
    expect(parseTrafficSample(line)).toEqual(expected);
  });
});
