import { invoke } from '../../lib/backend';

// The commands only this screen calls; the shared ones are in lib/commands.

export const getClashConfig = () => invoke<unknown>('get_clash_config');
export const getClashVersion = () => invoke<unknown>('get_clash_version');
export const restartClash = () => invoke<null>('restart_clash');
