import { QueryObserver } from '@tanstack/react-query';
import { afterEach, describe, expect, it } from 'vitest';
import { createQueryClient, refetchOnResume } from '../src/lib/queryClient';

/** A page whose visibility the test sets, and a poll shown on it that counts its fetches. */
function pageWithPoll() {
  const page = Object.assign(new EventTarget(), { visibilityState: 'hidden' as DocumentVisibilityState });
  const client = createQueryClient();
  let fetches = 0;
  const observer = new QueryObserver(client, { queryKey: ['poll'], queryFn: async () => (fetches += 1) });
  const unsubscribe = observer.subscribe(() => undefined);
  const settled = async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
    while (client.isFetching() > 0) await new Promise((resolve) => setTimeout(resolve, 0));
  };
  return { page, client, fetches: () => fetches, settled, close: () => (unsubscribe(), client.clear()) };
}

let close = () => {};
afterEach(() => close());

describe('refetchOnResume', () => {
  it.each([
    { when: 'the page becomes visible', visibility: 'visible', events: ['visibilitychange'], fetched: 1 },
    { when: 'a visible page resumes', visibility: 'visible', events: ['resume'], fetched: 1 },
    { when: 'it resumes and shows at once', visibility: 'visible', events: ['resume', 'visibilitychange'], fetched: 1 },
    { when: 'it resumes while still hidden', visibility: 'hidden', events: ['resume'], fetched: 0 },
    { when: 'it is hidden', visibility: 'hidden', events: ['visibilitychange'], fetched: 0 },
  ] as const)('fetches what the page shows afresh when $when: $fetched time(s)', async ({ visibility, events, fetched }) => {
    const poll = pageWithPoll();
    close = poll.close;
    refetchOnResume(poll.client, poll.page);
    await poll.settled();
    const before = poll.fetches();

    poll.page.visibilityState = visibility;
    for (const event of events) poll.page.dispatchEvent(new Event(event));
    await poll.settled();
    expect(poll.fetches() - before).toBe(fetched);
  });

  it('stops listening when told to', async () => {
    const poll = pageWithPoll();
    close = poll.close;
    const stop = refetchOnResume(poll.client, poll.page);
    await poll.settled();
    const before = poll.fetches();
    stop();
    poll.page.visibilityState = 'visible';
    poll.page.dispatchEvent(new Event('resume'));
    await poll.settled();
    expect(poll.fetches()).toBe(before);
  });
});
