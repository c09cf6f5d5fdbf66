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

export const queryClient = createQueryClient();
