import { invoke } from '../../lib/backend';

// The commands only this screen calls; the shared ones are in lib/commands.

export const setAutoConnect = (enabled: boolean) => invoke<null>('set_auto_connect', { enabled });
export const setAllowLan = (enabled: boolean) => invoke<null>('set_allow_lan', { enabled });
export const setAutoLaunch = (enabled: boolean) => invoke<null>('set_auto_launch', { enabled });
export const setKeepAlive = (enabled: boolean) => invoke<null>('set_keep_alive', { enabled });
export const setTrafficDisplay = (enabled: boolean) => invoke<null>('set_traffic_display', { enabled });
export const isTrafficDisplayEnabled = () => invoke<unknown>('is_traffic_display_enabled');
export const getClashVersion = () => invoke<unknown>('get_clash_version');
