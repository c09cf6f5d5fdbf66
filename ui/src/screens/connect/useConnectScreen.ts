import { isCancelledError, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBackendEvents } from '../../hooks/useBackendEvents';
import { useStableHandler } from '../../hooks/useStableHandler';
import { isRunning, startClash } from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { notify } from '../../lib/notify';
import { useAccountFeed } from '../../state/useAccountFeed';
import { useAppState } from '../../state/useAppState';
import { useSession } from '../../state/session';
import type { ProxyMode } from '../../state/types';
import { getProxySelection, selectHomeProxy, setProxyMode, setSystemProxy, updateSubscription } from './commands';
import { withRecordedDelays, type Delays, type ProxySelection } from './selection';

export const SELECTION_KEY = ['get_proxy_selection'];
const POLL_MS = 5000;
const SUBSCRIPTION_EVENTS = ['subscription-updated'];
const NO_DELAYS: Delays = new Map();

/** The one user action that may run at a time. */
export type Action =
  | { kind: 'connecting' | 'disconnecting' | 'updating' | 'restarting' | 'changingMode' }
  | { kind: 'switching'; node: string };

export type DisplayState = 'connected' | 'connecting' | 'disconnecting' | 'disconnected';

function displayStateOf(action: Action | null, connected: boolean): DisplayState {
  if (action?.kind === 'disconnecting') return 'disconnecting';
  if (action?.kind === 'connecting') return 'connecting';
  return connected ? 'connected' : 'disconnected';
}

/** The connect screen's state and actions: what the core, the mode and the node are, and changing them. */
export function useConnectScreen() {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const { state: app, refresh } = useAppState();
  const { congestion, fetchCongestion } = useAccountFeed();
  const { endSession } = useSession();

  const [action, setAction] = useState<Action | null>(null);
  // Read synchronously, so a second click in the same frame is refused before any render.
  const actionRunning = useRef(false);
  const [loading, setLoading] = useState(true);
  const [delays, setDelays] = useState(NO_DELAYS);
  const [confirmingAdvanced, setConfirmingAdvanced] = useState(false);
  // What the screen shows, for the poll listener: a state setter called with an unchanged value
  // can still commit a render while the node list is open, once for every poll.
  const shown = useRef({ loading, delays });
  useLayoutEffect(() => {
    shown.current = { loading, delays };
  }, [loading, delays]);
  const [pickerOpen, setPickerOpen] = useState(false);

  const heldSelection = useCallback(
    () => queryClient.getQueryData<ProxySelection | null>(SELECTION_KEY) ?? null,
    [queryClient],
  );
  // A poll that comes due during a user action keeps what is held; the action brings its own answer.
  const pollSelection = useCallback(
    async () => (actionRunning.current ? heldSelection() : getProxySelection()),
    [heldSelection],
  );

  const selectionQuery = useQuery<ProxySelection | null>({
    queryKey: SELECTION_KEY,
    queryFn: pollSelection,
    enabled: app.running,
    refetchInterval: POLL_MS,
    // Loads happen on the screen's own triggers and the interval, not on mount.
    staleTime: Infinity,
    // An answer equal to the last one keeps its identity and re-renders nothing.
    notifyOnChangeProps: ['data', 'error'],
  });
  const selection = selectionQuery.data ?? null;

  // Every selection that is applied, from a poll or from an action, brings the recorded delays of
  // nodes that have none yet; late answers that were dropped never get here. Any poll that ends
  // outside an action also ends the loading mark.
  useEffect(
    () =>
      queryClient.getQueryCache().subscribe((event) => {
        if (event.type !== 'updated' || event.query.queryKey[0] !== SELECTION_KEY[0]) return;
        const { action: change } = event;
        if (change.type !== 'success' && change.type !== 'error') return;
        if (!actionRunning.current && shown.current.loading) setLoading(false);
        const applied = change.type === 'success' ? (change.data as ProxySelection | null) : null;
        if (applied && withRecordedDelays(shown.current.delays, applied.nodes) !== shown.current.delays) {
          setDelays((known) => withRecordedDelays(known, applied.nodes));
        }
      }),
    [queryClient],
  );

  const dropPendingAnswers = useCallback(() => {
    void queryClient.cancelQueries({ queryKey: SELECTION_KEY });
  }, [queryClient]);

  const clearSelection = useCallback(() => {
    dropPendingAnswers();
    queryClient.setQueryData(SELECTION_KEY, null);
  }, [dropPendingAnswers, queryClient]);

  const applySelection = useCallback(
    (applied: ProxySelection) => queryClient.setQueryData(SELECTION_KEY, applied),
    [queryClient],
  );

  /** Loads the selection; a background load stands back while a user action runs. */
  const load = useStableHandler(
    async ({ background, announceFailure }: { background: boolean; announceFailure: boolean }) => {
      if (background && actionRunning.current) return;
      if (!background) await queryClient.cancelQueries({ queryKey: SELECTION_KEY });
      try {
        await queryClient.fetchQuery({
          queryKey: SELECTION_KEY,
          queryFn: background ? pollSelection : getProxySelection,
          staleTime: 0,
        });
      } catch (failure) {
        // Dropped for a newer load or an action, which settles the loading mark itself.
        if (isCancelledError(failure)) return;
        if (announceFailure) notify.error(errorText(failure));
        endSession(failure);
      }
      setLoading(false);
    },
  );

  // Whenever the core starts or stops, or the profile or the mode changes, the selection is loaded
  // anew (and shown as loading) or, without a core, dropped.
  const loadTrigger = JSON.stringify([app.running, app.currentProfile, app.proxyMode]);
  const [handledTrigger, setHandledTrigger] = useState<string | null>(null);
  if (loadTrigger !== handledTrigger) {
    setHandledTrigger(loadTrigger);
    setLoading(app.running);
  }
  useEffect(() => {
    if (app.running) void load({ background: true, announceFailure: false });
    else clearSelection();
  }, [loadTrigger, app.running, clearSelection, load]);

  useEffect(() => fetchCongestion(), [fetchCongestion]);

  useBackendEvents(SUBSCRIPTION_EVENTS, () => {
    dropPendingAnswers();
    setDelays(NO_DELAYS);
    fetchCongestion();
    isRunning().then(
      (running) => (running === true ? load({ background: true, announceFailure: false }) : clearSelection()),
      () => undefined,
    );
  });

  const runAction = useCallback(
    async (next: Action, work: () => Promise<void>, settle?: () => void) => {
      actionRunning.current = true;
      setAction(next);
      dropPendingAnswers();
      try {
        await work();
      } catch (failure) {
        notify.error(errorText(failure));
        endSession(failure);
      } finally {
        actionRunning.current = false;
        setAction(null);
        settle?.();
      }
    },
    [dropPendingAnswers, endSession],
  );

  const mode: ProxyMode = selection?.mode ?? app.proxyMode;
  const advanced = mode === 'advanced';
  const busy = action !== null || app.coreStarting;
  const pickerDisabled = advanced || !app.running || loading || busy;
  const connected = app.running && app.systemProxy;
  // Refused while an action runs or the core is starting, before any state of this render is read.
  const mayStart = () => !actionRunning.current && !app.coreStarting;

  const toggleConnection = () => {
    if (!mayStart()) return;
    if (connected) {
      void runAction({ kind: 'disconnecting' }, async () => {
        await setSystemProxy(false);
        refresh();
        notify.success(t('connect.disconnected'));
      });
      return;
    }
    void runAction({ kind: 'connecting' }, async () => {
      await setSystemProxy(true);
      refresh();
      await load({ background: false, announceFailure: true });
      notify.success(t('connect.connected'));
    });
  };

  const switchMode = (next: ProxyMode) => {
    if (actionRunning.current || !app.running) return;
    void runAction(
      { kind: 'changingMode' },
      async () => {
        applySelection(await setProxyMode(next));
        setConfirmingAdvanced(false);
        refresh();
      },
      () => setLoading(false),
    );
  };

  const chooseMode = (next: ProxyMode) => {
    if (next === mode || busy || !app.running) return;
    if (next === 'advanced') setConfirmingAdvanced(true);
    else switchMode(next);
  };

  // Handed to every row of the node list, which must not redraw for a new function.
  const chooseNode = useStableHandler((node: string) => {
    if (pickerDisabled || actionRunning.current) return;
    void runAction({ kind: 'switching', node }, async () => {
      applySelection(await selectHomeProxy(node));
      setPickerOpen(false);
    });
  });

  // The popup closes when the picker is disabled from outside; a switch or an update started in it
  // keeps it open to show its progress (and a failed switch leaves it open for another choice).
  const pickerKeptOpen = action?.kind === 'switching' || action?.kind === 'updating';
  if (pickerOpen && pickerDisabled && !pickerKeptOpen) setPickerOpen(false);

  const updateNodeList = () => {
    if (!mayStart()) return;
    void runAction(
      { kind: 'updating' },
      async () => {
        await updateSubscription();
        fetchCongestion();
        refresh();
        const running = (await isRunning()) === true;
        setDelays(NO_DELAYS);
        if (running) await load({ background: false, announceFailure: true });
        else clearSelection();
        notify.success(t('connect.subscriptionUpdated'));
      },
      () => setLoading(false),
    );
  };

  const retryCore = () => {
    if (!mayStart()) return;
    void runAction(
      { kind: 'restarting' },
      async () => {
        await startClash();
      },
      refresh,
    );
  };

  const recordDelay = useCallback((node: string, delay: number) => {
    setDelays((known) => new Map(known).set(node, delay));
  }, []);

  return {
    app,
    congestion,
    selection,
    loadError: selectionQuery.error ? errorText(selectionQuery.error) : null,
    loading,
    delays,
    recordDelay,
    action,
    busy,
    mode,
    advanced,
    pickerDisabled,
    displayState: displayStateOf(action, connected),
    connected,
    toggleConnection,
    chooseMode,
    confirmingAdvanced,
    cancelAdvanced: () => setConfirmingAdvanced(false),
    confirmAdvanced: () => switchMode('advanced'),
    pickerOpen,
    setPickerOpen,
    chooseNode,
    updateNodeList,
    retryCore,
  };
}

export type ConnectScreenModel = ReturnType<typeof useConnectScreen>;
