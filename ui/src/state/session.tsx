import { useQueryClient } from '@tanstack/react-query';
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { discoverAndBootstrap, login, logout, me } from '../lib/commands';
import { forgetPassword, rememberedEmail, rememberedPassword } from '../lib/credentials';
import { rawErrorText } from '../lib/errors';
import { notify } from '../lib/notify';
import { classifySessionFailure, credentialsRefused } from '../lib/sessionFailure';
import type { BootstrapConfig, UserInfo } from './types';

export type SessionPhase = 'booting' | 'login' | 'ready';

export interface Session {
  phase: SessionPhase;
  account: UserInfo | null;
  bootstrap: BootstrapConfig | null;
  /** The last boot or sign-in failure, as the back end wrote it. */
  error: string | null;
  /** The service's message while the account is disabled; only signing out leaves this state. */
  disabledMessage: string | null;
  /** Resolves to true once signed in; a sign-in while another runs is ignored (false). */
  signIn(email: string, password: string): Promise<boolean>;
  signOut(): Promise<void>;
  reboot(): void;
  endSession(failure: unknown): void;
}

const SessionContext = createContext<Session | null>(null);

/** Query keys of the signed-in account's data, dropped on sign-out so the next account starts clean. */
export const ACCOUNT_QUERY_KEYS = [['refresh_userinfo'], ['fetch_anno'], ['fetch_pc_alert'], ['fetch_online']];

async function signInWithRemembered(): Promise<UserInfo | null> {
  const email = rememberedEmail();
  if (email === '') return null;
  const password = await rememberedPassword(email);
  if (password === null) return null;
  try {
    return await login(email, password);
  } catch (failure) {
    // Offline or a failing service says nothing about the password; a refusal does.
    if (credentialsRefused(failure)) await forgetPassword(email);
    return null;
  }
}

export function SessionProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [phase, setPhase] = useState<SessionPhase>('booting');
  const [account, setAccount] = useState<UserInfo | null>(null);
  const [bootstrap, setBootstrap] = useState<BootstrapConfig | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [disabledMessage, setDisabledMessage] = useState<string | null>(null);
  // Read by callbacks that outlive a render: however many pollers report a 401, one sign-out runs.
  const signedIn = useRef(false);
  const ending = useRef(false);
  const signingIn = useRef(false);
  const bootRun = useRef(0);

  const enter = useCallback((user: UserInfo) => {
    signedIn.current = true;
    ending.current = false;
    setAccount(user);
    setError(null);
    setDisabledMessage(null);
    setPhase('ready');
  }, []);

  const boot = useCallback(async () => {
    const run = ++bootRun.current;
    setPhase('booting');
    setError(null);
    try {
      const found = await discoverAndBootstrap();
      if (run !== bootRun.current) return;
      setBootstrap(found?.bootstrap ?? null);
      const user = (await me()) ?? (await signInWithRemembered());
      if (run !== bootRun.current) return;
      if (user) return enter(user);
    } catch (failure) {
      if (run !== bootRun.current) return;
      setError(rawErrorText(failure));
    }
    setPhase('login');
  }, [enter]);

  const started = useRef(false);
  useEffect(() => {
    // Once per page load, also under StrictMode's second effect run.
    if (started.current) return;
    started.current = true;
    void boot();
  }, [boot]);

  const signIn = useCallback(
    async (email: string, password: string) => {
      if (signingIn.current) return false;
      signingIn.current = true;
      setError(null);
      try {
        enter(await login(email, password));
        return true;
      } catch (failure) {
        setError(rawErrorText(failure));
        return false;
      } finally {
        signingIn.current = false;
      }
    },
    [enter],
  );

  const signOut = useCallback(async () => {
    ending.current = true;
    await logout().catch(() => undefined);
    signedIn.current = false;
    for (const queryKey of ACCOUNT_QUERY_KEYS) queryClient.removeQueries({ queryKey });
    setAccount(null);
    setDisabledMessage(null);
    setPhase('login');
  }, [queryClient]);

  const endSession = useCallback(
    (failure: unknown) => {
      if (!signedIn.current || ending.current) return;
      const problem = classifySessionFailure(failure);
      if (problem.kind === 'auth401') {
        ending.current = true;
        notify.error(t('common.sessionExpired'));
        void signOut();
      } else if (problem.kind === 'auth403') {
        setDisabledMessage(problem.message);
      }
    },
    [signOut, t],
  );

  const reboot = useCallback(() => void boot(), [boot]);

  const session = useMemo<Session>(
    () => ({ phase, account, bootstrap, error, disabledMessage, signIn, signOut, reboot, endSession }),
    [phase, account, bootstrap, error, disabledMessage, signIn, signOut, reboot, endSession],
  );
  return <SessionContext.Provider value={session}>{children}</SessionContext.Provider>;
}

export function useSession(): Session {
  const session = useContext(SessionContext);
  if (!session) throw new Error('useSession needs a SessionProvider');
  return session;
}
