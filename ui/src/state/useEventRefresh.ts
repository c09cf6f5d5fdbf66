import { useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { useEffect } from 'react';
import { listenAll } from '../lib/events';

interface Shared {
  users: number;
  stop: () => void;
}

// However many components poll the same queries, each event refetches them once.
const sharedByClient = new WeakMap<QueryClient, Map<string, Shared>>();

function acquire(client: QueryClient, events: readonly string[], queryKeys: readonly QueryKey[]): () => void {
  const shared = sharedByClient.get(client) ?? new Map<string, Shared>();
  sharedByClient.set(client, shared);
  const id = JSON.stringify([events, queryKeys]);
  let entry = shared.get(id);
  if (!entry) {
    const stop = listenAll(events, () => {
      for (const queryKey of queryKeys) void client.invalidateQueries({ queryKey });
    });
    entry = { users: 0, stop };
    shared.set(id, entry);
  }
  entry.users += 1;
  const held = entry;
  return () => {
    held.users -= 1;
    if (held.users > 0) return;
    held.stop();
    shared.delete(id);
  };
}

/** Refetches the queries at once when any of the events arrives, while the component is mounted. */
export function useEventRefresh(events: readonly string[], queryKeys: readonly QueryKey[]): void {
  const client = useQueryClient();
  useEffect(() => acquire(client, events, queryKeys), [client, events, queryKeys]);
}
