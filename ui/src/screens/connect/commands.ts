import { invoke } from '../../lib/backend';
import type { ProxyMode } from '../../state/types';
import { parseSelection, type ProxySelection } from './selection';

// The commands only this screen calls; the shared ones are in lib/commands.

export async function getProxySelection(): Promise<ProxySelection> {
  return parseSelection(await invoke<unknown>('get_proxy_selection'));
}

export async function selectHomeProxy(proxy: string): Promise<ProxySelection> {
  return parseSelection(await invoke<unknown>('select_home_proxy', { proxy, closeConnections: true }));
}

export async function setProxyMode(mode: ProxyMode): Promise<ProxySelection> {
  return parseSelection(await invoke<unknown>('set_proxy_mode', { mode }));
}

export async function setSystemProxy(enabled: boolean): Promise<void> {
  await invoke('set_system_proxy', { enabled });
}

export async function updateSubscription(): Promise<void> {
  await invoke('update_subscription', { force: true });
}
