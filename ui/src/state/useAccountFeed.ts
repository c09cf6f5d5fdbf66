import { useQuery } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { fetchAnno, fetchOnline, fetchPcAlert, refreshUserinfo } from '../lib/commands';
import { errorText } from '../lib/errors';
import { classifySessionFailure } from '../lib/sessionFailure';
import { readStored } from '../lib/storage';
import { useSession } from './session';
import type { Alert, Announcement, CongestionEntry, PcAlert, UserInfo } from './types';

const ACCOUNT_REFRESH_MS = 60_000;
export const SEEN_ALERT_KEY = 'quorvel:seen-alert-title';

export type AuthProblem = { kind: 'auth401' } | { kind: 'auth403'; message: string };

export interface AccountFeed {
  account: UserInfo | null;
  congestion: Record<string, CongestionEntry>;
  fetchCongestion: () => void;
  announcements: Announcement[];
  alert: Alert | null;
  error: string | null;
  auth: AuthProblem | null;
  loading: boolean;
}

const NO_CONGESTION: Record<string, CongestionEntry> = {};
const NO_ANNOUNCEMENTS: Announcement[] = [];

class UnusableAnswer extends Error {}

function isCongestionEntry(value: unknown): value is CongestionEntry {
  if (typeof value !== 'object' || value === null) return false;
  const { text, color } = value as { text?: unknown; color?: unknown };
  return typeof text === 'string' && typeof color === 'string';
}

async function congestionMap(): Promise<Record<string, CongestionEntry>> {
  const value = await fetchOnline();
  if (typeof value !== 'object' || value === null || Array.isArray(value)) throw new UnusableAnswer('not a map');
  return Object.fromEntries(Object.entries(value).filter(([, entry]) => isCongestionEntry(entry)));
}

async function announcementList(): Promise<Announcement[]> {
  const value = await fetchAnno();
  if (!Array.isArray(value)) throw new UnusableAnswer('not a list');
  return value;
}

/** The alert to show: one that asks to be shown, has a title and was not seen before on this machine. */
export function pendingAlert(alert: PcAlert | null | undefined, seenTitle: string | null): Alert | null {
  if (!alert || alert.show !== true || !alert.title || alert.title === seenTitle) return null;
  return { title: alert.title, content: alert.content ?? null };
}

/**
 * The signed-in account and the service's content around it, active only while signed in. Each
 * account refresh that fails is handed to the session, which ends it once for an expired or disabled
 * account.
 */
export function useAccountFeed(): AccountFeed {
  const session = useSession();
  const { endSession } = session;
  const active = session.account !== null;

  const account = useQuery({
    queryKey: ['refresh_userinfo'],
    queryFn: () =>
      refreshUserinfo().catch((failure: unknown) => {
        endSession(failure);
        throw failure;
      }),
    enabled: active,
    refetchInterval: ACCOUNT_REFRESH_MS,
    staleTime: ACCOUNT_REFRESH_MS,
  });
  const announcements = useQuery({
    queryKey: ['fetch_anno'],
    queryFn: announcementList,
    enabled: active,
    staleTime: Infinity,
  });
  const alert = useQuery({ queryKey: ['fetch_pc_alert'], queryFn: fetchPcAlert, enabled: active, staleTime: Infinity });
  const congestion = useQuery({ queryKey: ['fetch_online'], queryFn: congestionMap, enabled: false });

  const { refetch: refetchCongestion } = congestion;
  const fetchCongestion = useCallback(() => {
    if (active) void refetchCongestion();
  }, [active, refetchCongestion]);

  const failure = account.error;
  const problem = useMemo(() => (failure ? classifySessionFailure(failure) : null), [failure]);
  const pending = useMemo(() => pendingAlert(alert.data, readStored(SEEN_ALERT_KEY)), [alert.data]);

  return {
    account: account.data ?? session.account,
    congestion: congestion.data ?? NO_CONGESTION,
    fetchCongestion,
    announcements: announcements.data ?? NO_ANNOUNCEMENTS,
    alert: pending,
    error: problem && problem.kind !== 'auth401' && problem.kind !== 'auth403' ? errorText(failure) : null,
    auth: problem?.kind === 'auth401' || problem?.kind === 'auth403' ? problem : null,
    loading: account.isFetching,
  };
}
