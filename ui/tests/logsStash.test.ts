import { describe, expect, it } from 'vitest';
import { CUT_MARK, displayText } from '../src/lib/displayText';
import { entryFromPayload, MAX_LOG_ENTRIES, MAX_MESSAGE_CHARS, type LogEntry } from '../src/lib/logEntries';
import { MAX_STASH_CHARS, writeStash } from '../src/lib/pageStash';
import { MAX_STASHED_LOG_CHARS, restoreLogs, stashLogs, type LogsView } from '../src/screens/logs/logsStash';

const NOW = 1_760_000_000_000;

function entries(count: number, message: (index: number) => string, firstId = 500): LogEntry[] {
  return Array.from({ length: count }, (_, index) => ({ id: firstId + index, level: ['info', 'warning', 'error'][index % 3], message: message(index), time: NOW + index }));
}

/** The view after a trip through session storage. */
function roundTrip(view: LogsView, budget?: number): LogsView | null {
  return restoreLogs(JSON.parse(JSON.stringify(stashLogs(view, budget))));
}

describe('the logs screen over the release of its page', () => {
  it('comes back with the same entries, renumbered from 0, and the same filter and auto-scroll mark', () => {
    // Lines as the core writes them, made safe to show: escapes gone, broken bytes replaced, long ones cut.
    const raw = [
      '\u001b[31mred alert\u001b[0m and "quotes" \\ backslash',
      'bytes \ud800 and a pair 🇭🇰',
      '<img src=x onerror="alert(1)">',
      'first\nsecond\ttabbed',
      'x'.repeat(100_000),
      '',
    ];
    const shown = raw.map((message, index) => entryFromPayload({ level: index === 1 ? 'fatal' : 'warning', message, ts: NOW }, 40 + index, NOW)!);
    expect(shown[4].message).toHaveLength(MAX_MESSAGE_CHARS + CUT_MARK.length);

    const restored = roundTrip({ entries: shown, filter: 'warning', autoScroll: false });
    expect(restored).toEqual({
      entries: shown.map((entry, index) => ({ ...entry, id: index })),
      filter: 'warning',
      autoScroll: false,
    });
    expect(roundTrip({ entries: [], filter: 'all', autoScroll: true })).toEqual({ entries: [], filter: 'all', autoScroll: true });
  });

  it('keeps the newest 1000 entries, and of lines too long for session storage the newest that fit', () => {
    const many = entries(MAX_LOG_ENTRIES + 250, (index) => `line ${index}`);
    const kept = roundTrip({ entries: many, filter: 'all', autoScroll: true })!.entries;
    expect(kept.map((entry) => entry.message)).toEqual(many.slice(250).map((entry) => entry.message));

    // The longest lines, of characters that grow when escaped: the stash stays inside its budget.
    const longest = entries(MAX_LOG_ENTRIES, (index) => displayText(`${index} ${'"\\'.repeat(MAX_MESSAGE_CHARS)}`, MAX_MESSAGE_CHARS));
    const stashed = stashLogs({ entries: longest, filter: 'error', autoScroll: true });
    const text = writeStash({ screen: 'logs', logs: stashed });
    expect(text).not.toBeNull();
    expect(JSON.stringify(stashed.entries).length).toBeLessThanOrEqual(MAX_STASHED_LOG_CHARS);
    expect(text!.length).toBeLessThanOrEqual(MAX_STASH_CHARS);
    const fitted = restoreLogs(JSON.parse(text!).logs)!.entries;
    expect(fitted.length).toBeGreaterThan(50);
    expect(fitted.map((entry) => entry.message)).toEqual(longest.slice(-fitted.length).map((entry) => entry.message));

    expect(roundTrip({ entries: entries(3, () => 'x'.repeat(100)), filter: 'all', autoScroll: true }, 50)!.entries).toEqual([]);
  });

  const good = { entries: [['info', 'started', NOW]], filter: 'all', autoScroll: true };
  it.each([
    ['nothing', undefined],
    ['null', null],
    ['a text', 'logs'],
    ['a list', [good]],
    ['no entries', { ...good, entries: undefined }],
    ['entries that are an object', { ...good, entries: { 0: ['info', 'x', NOW] } }],
    ['more than 1000 entries', { ...good, entries: Array.from({ length: MAX_LOG_ENTRIES + 1 }, () => ['info', 'x', NOW]) }],
    ['an entry that is an object', { ...good, entries: [{ level: 'info', message: 'x', time: NOW }] }],
    ['an entry of two fields', { ...good, entries: [['info', 'x']] }],
    ['an empty level', { ...good, entries: [['', 'x', NOW]] }],
    ['a level longer than any the screen keeps', { ...good, entries: [['l'.repeat(17), 'x', NOW]] }],
    ['a message that is no text', { ...good, entries: [['info', 7, NOW]] }],
    ['a message longer than any the screen keeps', { ...good, entries: [['info', 'x'.repeat(MAX_MESSAGE_CHARS + 2), NOW]] }],
    ['a time that is a text', { ...good, entries: [['info', 'x', String(NOW)]] }],
    ['a time no date can hold', { ...good, entries: [['info', 'x', 1e300]] }],
    ['an unknown filter', { ...good, filter: 'debug' }],
    ['no auto-scroll mark', { ...good, autoScroll: undefined }],
    ['an auto-scroll mark that is a text', { ...good, autoScroll: 'true' }],
  ])('restores nothing from %s', (_, stashed) => {
    expect(restoreLogs(stashed)).toBeNull();
  });

  it('restores the well-formed stash those cases were made from', () => {
    expect(restoreLogs(good)).toEqual({ entries: [{ id: 0, level: 'info', message: 'started', time: NOW }], filter: 'all', autoScroll: true });
  });
});
