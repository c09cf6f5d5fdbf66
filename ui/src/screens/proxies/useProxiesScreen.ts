import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { measureDelay } from '../../components/node/useNodeTests';
import { useBackendEvents } from '../../hooks/useBackendEvents';
import { useStableHandler } from '../../hooks/useStableHandler';
import { isRunning } from '../../lib/commands';
import { errorText } from '../../lib/errors';
import { notify } from '../../lib/notify';
import { useAccountFeed } from '../../state/useAccountFeed';
import type { Delays } from '../connect/selection';
import { testInBatches } from './batchTest';
import { loadProxyGroups, selectProxy } from './commands';
import type { SortOrder } from './memberOrder';
import { keptTab, mergeDelays, withChoice, type ProxyGroup } from './proxyGroups';

const SUBSCRIPTION_EVENTS = ['subscription-updated'];
const NO_DELAYS: Delays = new Map();
const NO_GROUPS: readonly ProxyGroup[] = [];

/** The running batch test: its group and how many of the group's members are done. */
export interface BatchProgress {
  group: string;
  tested: number;
  total: number;
}

/** A node choice on its way to the core. */
export interface Switching {
  group: string;
  node: string;
}

/** The advanced routing screen's state and actions: the core's groups, their choices and latencies. */
export function useProxiesScreen() {
  const { t } = useTranslation();
  const { congestion, fetchCongestion } = useAccountFeed();
  const [groups, setGroups] = useState(NO_GROUPS);
  const [delays, setDelays] = useState(NO_DELAYS);
  const [activeTab, setActiveTab] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [order, setOrder] = useState<SortOrder>('name');
  const [loading, setLoading] = useState(true);
  const [loaded, setLoaded] = useState(false);
  const [batch, setBatch] = useState<BatchProgress | null>(null);
  const [switching, setSwitching] = useState<Switching | null>(null);
  // Only the latest load may apply its answer; leaving the screen supersedes them all.
  const latestLoad = useRef(0);
  // Read synchronously, so a second batch is refused before any render.
  const runningBatch = useRef<AbortController | null>(null);

  const load = useStableHandler(async (announceFailure: boolean) => {
    const run = ++latestLoad.current;
    const latest = () => run === latestLoad.current;
    setLoading(true);
    try {
      const running = await isRunning();
      if (!latest()) return;
      if (running !== true) {
        setGroups(NO_GROUPS);
        setDelays(NO_DELAYS);
        setActiveTab(null);
        return;
      }
      const found = await loadProxyGroups();
      if (!latest()) return;
      setGroups(found.groups);
      setDelays((known) => mergeDelays(known, found.recorded));
      setActiveTab((active) => keptTab(found.groups, active));
    } catch (failure) {
      if (latest() && announceFailure) notify.error(errorText(failure));
    } finally {
      if (latest()) {
        setLoading(false);
        setLoaded(true);
      }
    }
  });

  const cancelBatch = useCallback(() => {
    runningBatch.current?.abort();
    runningBatch.current = null;
    setBatch(null);
  }, []);

  const refresh = useCallback(() => {
    void load(true);
    fetchCongestion();
  }, [load, fetchCongestion]);

  useEffect(() => {
    void load(true);
    return () => {
      latestLoad.current += 1;
      runningBatch.current?.abort();
      runningBatch.current = null;
    };
  }, [load]);

  useEffect(() => fetchCongestion(), [fetchCongestion]);

  useBackendEvents(SUBSCRIPTION_EVENTS, () => {
    cancelBatch();
    setDelays(NO_DELAYS);
    void load(false);
    fetchCongestion();
  });

  const choose = useCallback(
    async (group: string, node: string) => {
      setSwitching({ group, node });
      try {
        await selectProxy(group, node);
      } catch (failure) {
        notify.error(errorText(failure));
        return;
      } finally {
        setSwitching((now) => (now?.group === group && now.node === node ? null : now));
      }
      setGroups((current) => withChoice(current, group, node));
      notify.success(t('proxies.switchedTo', { name: node }));
      await load(true);
    },
    [load, t],
  );

  const testGroup = useCallback(
    async (group: ProxyGroup) => {
      if (runningBatch.current) return;
      const controller = new AbortController();
      runningBatch.current = controller;
      const total = group.all.length;
      setBatch({ group: group.name, tested: 0, total });
      const outcome = await testInBatches(group.all, measureDelay, controller.signal, (results, tested) => {
        setDelays((known) => mergeDelays(known, results));
        setBatch({ group: group.name, tested, total });
      });
      // A cancelled test was cleared by whoever cancelled it.
      if (outcome === 'cancelled') return;
      runningBatch.current = null;
      setBatch(null);
      notify.success(t('proxies.delayTestDone', { name: group.name }));
    },
    [t],
  );

  const recordDelay = useCallback((node: string, delay: number) => {
    setDelays((known) => new Map(known).set(node, delay));
  }, []);

  return {
    groups,
    activeGroup: groups.find((group) => group.name === activeTab) ?? null,
    setActiveTab,
    delays,
    recordDelay,
    congestion,
    search,
    setSearch,
    order,
    setOrder,
    loading,
    loaded,
    refresh,
    choose,
    switching,
    batch,
    testGroup,
    cancelBatch,
  };
}

export type ProxiesScreenModel = ReturnType<typeof useProxiesScreen>;
