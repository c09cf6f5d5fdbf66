// @vitest-environment jsdom
import { act, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { useProxiesScreen } from '../src/screens/proxies/useProxiesScreen';
import { renderInSession } from './support/renderInSession';
import { scriptedShellPerTest, type Answer } from './support/scriptedShell';

const shell = scriptedShellPerTest();

const members = (count: number) => Array.from({ length: count }, (_, index) => `node ${index + 1}`);

/** A `get_proxies` answer with one selector per entry, each on its first member. */
const proxyList = (groups: Record<string, string[]>): { value: unknown } => ({
  value: {
    proxies: Object.fromEntries(Object.entries(groups).map(([name, all]) => [name, { type: 'Selector', all, now: all[0] }])),
  },
});

/** The core runs; every other command answers from `table`, or waits. */
function scriptCore(table: Record<string, Answer>) {
  shell.script((command) => {
    if (command === 'is_running') return { value: true };
    if (command === 'get_proxy_selection') return { value: { mode: 'advanced', mainGroup: null, selector: null, nodes: [] } };
    return table[command] ?? 'hold';
  });
}

function renderScreen() {
  localStorage.setItem('quorvel:language', 'en-US');
  return renderInSession(() => useProxiesScreen());
}

// Listeners register over the channel a moment after the screen mounts; answers come a task later.
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));
const groupNames = (screen: ReturnType<typeof useProxiesScreen>) => screen.groups.map((group) => group.name);

/** The screen with one group of 25 members and its batch test running its first round. */
async function batchInFirstRound() {
  scriptCore({ get_proxies: proxyList({ Main: members(25) }) });
  const rendered = renderScreen();
  await waitFor(() => expect(rendered.result.current.activeGroup?.name).toBe('Main'));
  await settle();
  act(() => void rendered.result.current.testGroup(rendered.result.current.activeGroup!));
  await waitFor(() => expect(shell.callsOf('test_delay')).toHaveLength(10));
  expect(rendered.result.current.batch).toEqual({ group: 'Main', tested: 0, total: 25 });
  return rendered;
}

async function answerLatencyTests(delay: number) {
  for (const call of shell.callsOf('test_delay')) call.answer({ value: delay });
  await settle();
}

describe('the advanced routing screen', () => {
  it('drops the answer of a load that a newer one replaced', async () => {
    scriptCore({});
    const { result } = renderScreen();
    await waitFor(() => expect(shell.callsOf('get_proxies')).toHaveLength(1));
    act(() => result.current.refresh());
    await waitFor(() => expect(shell.callsOf('get_proxies')).toHaveLength(2));
    const [first, second] = shell.callsOf('get_proxies');

    second.answer(proxyList({ Newer: ['a'] }));
    await waitFor(() => expect(groupNames(result.current)).toEqual(['Newer']));
    expect(result.current.loading).toBe(false);
    first.answer(proxyList({ Older: ['a'] }));
    await settle();
    expect(groupNames(result.current)).toEqual(['Newer']);
  });

  it('hands on each round of a batch test and ends it after the last', async () => {
    const { result } = await batchInFirstRound();
    const tested: number[] = [];
    for (const round of [10, 20, 25]) {
      await answerLatencyTests(round);
      tested.push(result.current.delays.get(`node ${round}`) ?? 0);
    }
    expect(tested).toEqual([10, 20, 25]);
    expect(result.current.delays.get('node 1')).toBe(10);
    expect(result.current.batch).toBeNull();
    expect(shell.callsOf('test_delay')).toHaveLength(25);
  });

  it('on "subscription-updated" stops a batch test, forgets the latencies and loads again', async () => {
    const { result } = await batchInFirstRound();
    act(() => result.current.recordDelay('node 1', 70));
    const loads = shell.callsOf('get_proxies').length;

    act(() => shell.emit('subscription-updated', null));
    expect(result.current.batch).toBeNull();
    await answerLatencyTests(30);
    expect(result.current.delays.size).toBe(0);
    expect(shell.callsOf('test_delay')).toHaveLength(10);
    expect(shell.callsOf('get_proxies')).toHaveLength(loads + 1);
    expect(groupNames(result.current)).toEqual(['Main']);
  });

  it.each<[string, (screen: Awaited<ReturnType<typeof batchInFirstRound>>) => void]>([
    [
      'stopped',
      ({ result }) => {
        act(() => result.current.cancelBatch());
        expect(result.current.batch).toBeNull();
      },
    ],
    ['left', ({ unmount }) => unmount()],
  ])('a batch test that is %s applies nothing more and tests no further', async (_, cancel) => {
    const rendered = await batchInFirstRound();
    cancel(rendered);
    await answerLatencyTests(30);
    expect(shell.callsOf('test_delay')).toHaveLength(10);
    expect(rendered.result.current.delays.size).toBe(0);
  });

  it('refuses a second batch test while one runs', async () => {
    const { result } = await batchInFirstRound();
    await act(async () => void result.current.testGroup(result.current.activeGroup!));
    await settle();
    expect(shell.callsOf('test_delay')).toHaveLength(10);
  });
});
