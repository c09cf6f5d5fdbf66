import type { AppConfigSnapshot, Announcement, BootstrapConfig, CongestionEntry, PcAlert, UserInfo } from '../state/types';
import { invoke } from './backend';

// Typed doors to the back-end commands the frame uses; results are checked where they are read.

export const getAppConfig = () => invoke<AppConfigSnapshot | null>('get_app_config');
export const isRunning = () => invoke<unknown>('is_running');
export const isAutoLaunchEnabled = () => invoke<unknown>('is_auto_launch_enabled');
export const startClash = () => invoke<null>('start_clash');

export const discoverAndBootstrap = () =>
  invoke<{ base: string; bootstrap: BootstrapConfig | null; loggedIn: boolean }>('discover_and_bootstrap');
export const me = () => invoke<UserInfo | null>('me');
export const login = (username: string, password: string) => invoke<UserInfo>('login', { username, password });
export const logout = () => invoke<null>('logout');
export const refreshUserinfo = () => invoke<UserInfo>('refresh_userinfo');

export const fetchAnno = () => invoke<Announcement[] | null>('fetch_anno');
export const fetchPcAlert = () => invoke<PcAlert | null>('fetch_pc_alert');
export const fetchOnline = () => invoke<Record<string, CongestionEntry> | null>('fetch_online');
export const openPanel = (path: string) => invoke<null>('open_panel', { path });

export const getSavedPassword = (email: string) => invoke<string | null>('get_saved_password', { email });
export const savePassword = (email: string, password: string) => invoke<null>('save_password', { email, password });
export const deleteSavedPassword = (email: string) => invoke<null>('delete_saved_password', { email });

export const getUpdatePlatform = () => invoke<unknown>('get_update_platform');
export const fetchPcUpdate = (curVersion: number) => invoke<unknown>('fetch_pc_update', { curVersion });
export const openExternal = (url: string) => invoke<null>('open_external', { url });
