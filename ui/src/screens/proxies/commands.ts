import { invoke } from '../../lib/backend';
import { mainGroupOf, readProxyGroups, type ProxyGroups } from './proxyGroups';

// The commands only this screen calls; the shared ones are in lib/commands.

/** The core's selector groups, the main one first, with the latencies it recorded. */
export async function loadProxyGroups(): Promise<ProxyGroups> {
  const [proxies, selection] = await Promise.all([invoke<unknown>('get_proxies'), invoke<unknown>('get_proxy_selection')]);
  return readProxyGroups(proxies, mainGroupOf(selection));
}

export async function selectProxy(selector: string, proxy: string): Promise<void> {
  await invoke('select_proxy', { selector, proxy, closeConnections: true });
}
