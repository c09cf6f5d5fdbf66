import { QueryClient } from '@tanstack/react-query';

/**
 * Polls repeat on their own schedule, so a failed one is not retried (it keeps the last values),
 * and a 401 must reach the session at once rather than after retries.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false, refetchIntervalInBackground: true },
      mutations: { retry: false },
    },
  });
}

type LifecyclePage = Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'>;

/**
 * The shell freezes the page while its window is hidden to the tray, so every poll stands still;
 * once the page runs and shows again, what it shows is fetched afresh instead of at the next tick.
 * Resuming and becoming visible come together: a fetch already under way is not started again.
 * Returns the function that stops listening.
 */
export function refetchOnResume(client: QueryClient, page: LifecyclePage): () => void {
  const refresh = () => {
    if (page.visibilityState === 'visible') void client.invalidateQueries(undefined, { cancelRefetch: false });
  };
  const events = ['resume', 'visibilitychange'] as const;
  for (const event of events) page.addEventListener(event, refresh);
  return () => {
    for (const event of events) page.removeEventListener(event, refresh);
  };
}

export const queryClient = createQueryClient();
if (typeof document !== 'undefined') refetchOnResume(queryClient, document);
