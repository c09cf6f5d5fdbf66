import { describe, expect, it } from 'vitest';
import { CUT_MARK, displayText } from '../src/lib/displayText';
import {
  appendEntries,
  entryFromPayload,
  filterEntries,
  indexOfEntry,
  MAX_LOG_ENTRIES,
  MAX_MESSAGE_CHARS,
  type LogEntry,
} from '../src/lib/logEntries';

const NOW = 1_760_000_000_000;

describe('entryFromPayload', () => {
  it.each([
    ['a text is an info entry of now', 'proxy started', { level: 'info', message: 'proxy started', time: NOW }],
    ['the back end record', { level: 'warning', message: 'dial failed' }, { level: 'warning', message: 'dial failed', time: NOW }],
    ['"type" when there is no "level"', { type: 'error', payload: 'x' }, { level: 'error', message: 'x' }],
    ['"level" before "type"', { level: 'debug', type: 'error', message: 'x' }, { level: 'debug' }],
    ['info without either', { message: 'x' }, { level: 'info' }],
    ['a level that is no text counts as none', { level: 3, type: 'warning', message: 'x' }, { level: 'warning' }],
    ['an empty level is info', { level: '  ', message: 'x' }, { level: 'info' }],
    ['levels in capitals are the same levels', { level: 'ERROR', message: 'x' }, { level: 'error' }],
    ['any other word stays', { level: 'fatal', message: 'x' }, { level: 'fatal' }],
    ['"message" before "payload" and "data"', { message: 'm', payload: 'p', data: 'd' }, { message: 'm' }],
    ['"payload" before "data"', { payload: 'p', data: 'd' }, { message: 'p' }],
    ['the first field that is a text', { message: 7, payload: null, data: 'd' }, { message: 'd' }],
    ['an empty message is a message', { message: '' }, { message: '' }],
    ['a numeric "ts" is the time', { message: 'x', ts: 1_700_000_000_000 }, { time: 1_700_000_000_000 }],
    ['a "ts" that is no number is now', { message: 'x', ts: '1700000000000' }, { time: NOW }],
    ['a "ts" no date can hold is now', { message: 'x', ts: 1e300 }, { time: NOW }],
    ['line breaks are kept', 'first\nsecond', { message: 'first\nsecond' }],
  ])('%s', (_, payload, expected) => {
    expect(entryFromPayload(payload, 1, NOW)).toMatchObject({ id: 1, ...expected });
  });

  it.each([
    ['an object without a text message', { level: 'info', message: 42 }],
    ['an empty object', {}],
    ['a list', ['a line']],
    ['null', null],
    ['a number', 5],
    ['a boolean', true],
  ])('%s adds nothing', (_, payload) => {
    expect(entryFromPayload(payload, 1, NOW)).toBeNull();
  });

  it('keeps a huge level word short', () => {
    expect(entryFromPayload({ level: 'w'.repeat(10_000), message: 'x' }, 1, NOW)?.level.length).toBeLessThanOrEqual(17);
  });

  it('cuts a 100 KB message', () => {
    const entry = entryFromPayload(`long ${'x'.repeat(100 * 1024)}`, 1, NOW);
    expect(entry?.message).toHaveLength(MAX_MESSAGE_CHARS + CUT_MARK.length);
    expect(entry?.message.endsWith(CUT_MARK)).toBe(true);
  });
});

describe('displayText', () => {
  it.each([
    ['plain text stays', 'plain text', 'plain text'],
    ['colour sequences', '\x1b[31mred\x1b[0m and \x1b[1;4mbold\x1b[m', 'red and bold'],
    ['cursor and erase sequences', '\x1b[2J\x1b[Hcleared\x1b[K', 'cleared'],
    ['a window title ended by BEL', 'a\x1b]0;title\x07b', 'ab'],
    ['a link ended by ESC \\', 'a\x1b]8;;https://x.test\x1b\\link\x1b]8;;\x1b\\b', 'alinkb'],
    ['two-character escapes', 'a\x1bMb\x1b7c', 'abc'],
    ['a lone escape', 'a\x1b', 'a'],
    ['the rest of the sequence when the back end already took the escape', '[31mred', '[31mred'],
    ['control characters', 'a\x00b\x07c\x7fd\x85e', 'abcde'],
    ['carriage returns of Windows line ends', 'a\r\nb', 'a\nb'],
    ['tabs and line feeds stay', 'a\tb\nc', 'a\tb\nc'],
    ['replacement characters stay', 'bytes \ufffd\ufffd end', 'bytes \ufffd\ufffd end'],
    ['a lone high surrogate', 'a\ud83db', 'a\ufffdb'],
    ['a lone low surrogate', 'a\ude00b', 'a\ufffdb'],
    ['a whole pair stays', 'a\ud83d\ude00b', 'a\ud83d\ude00b'],
    ['markup is just text', '<img src=x onerror="alert(1)">', '<img src=x onerror="alert(1)">'],
  ])('%s', (_, text, shown) => {
    expect(displayText(text, 1000)).toBe(shown);
  });

  it.each([
    ['at the limit nothing is cut', 'abcd', 4, 'abcd'],
    ['past it the text is cut and marked', 'abcdef', 4, `abcd${CUT_MARK}`],
    ['a pair is never cut in half', 'abc\ud83d\ude00', 4, `abc${CUT_MARK}`],
  ])('%s', (_, text, max, shown) => {
    expect(displayText(text, max)).toBe(shown);
  });

  it('takes a 100 KB line of escapes and controls in linear time', () => {
    const hostile = '\x1b]'.repeat(50_000) + '\x1b['.repeat(50_000) + '\x00'.repeat(100_000);
    const started = performance.now();
    displayText(hostile, MAX_MESSAGE_CHARS);
    expect(performance.now() - started).toBeLessThan(1000);
  });
});

function entries(count: number, firstId = 0): LogEntry[] {
  return Array.from({ length: count }, (_, index) => ({ id: firstId + index, level: 'info', message: `m${firstId + index}`, time: NOW }));
}

describe('appendEntries', () => {
  it.each([
    ['below the cap everything stays', 10, 5, 15, 0],
    ['up to the cap exactly', 995, 5, MAX_LOG_ENTRIES, 0],
    ['the 1001st entry drops the oldest one', MAX_LOG_ENTRIES, 1, MAX_LOG_ENTRIES, 1],
    ['a batch larger than the room drops as many old ones', 900, 300, MAX_LOG_ENTRIES, 200],
    ['a batch larger than the cap keeps its own newest', 10, 1500, MAX_LOG_ENTRIES, 510],
  ])('%s', (_, held, added, length, firstId) => {
    const list = appendEntries(entries(held), entries(added, held));
    expect(list).toHaveLength(length);
    expect(list[0].id).toBe(firstId);
    expect(list[list.length - 1].id).toBe(held + added - 1);
  });

  it('after clearing, one new entry is all there is', () => {
    expect(appendEntries([], entries(1, 7)).map((entry) => entry.id)).toEqual([7]);
  });
});

describe('filterEntries', () => {
  const mixed: LogEntry[] = ['info', 'warning', 'error', 'debug', 'info'].map((level, id) => ({ id, level, message: '', time: NOW }));

  it.each([
    ['all', [0, 1, 2, 3, 4]],
    ['info', [0, 4]],
    ['warning', [1]],
    ['error', [2]],
  ] as const)('%s', (filter, ids) => {
    expect(filterEntries(mixed, filter).map((entry) => entry.id)).toEqual(ids);
  });
});

describe('indexOfEntry', () => {
  const gappy = [2, 3, 5, 8, 13, 21].map((id) => ({ id, level: 'info', message: '', time: NOW }));

  it.each([
    [2, 0],
    [8, 3],
    [21, 5],
    [4, -1],
    [1, -1],
    [22, -1],
  ])('finds %s at %s', (id, index) => {
    expect(indexOfEntry(gappy, id)).toBe(index);
  });

  it('finds nothing in an empty list', () => {
    expect(indexOfEntry([], 0)).toBe(-1);
  });
});
