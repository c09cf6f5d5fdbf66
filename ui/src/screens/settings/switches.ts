import type { UpdatePlatform } from '../../lib/updateRules';
import type { AppState } from '../../state/types';

export type SwitchId = 'autoConnect' | 'allowLan' | 'autoLaunch' | 'keepAlive' | 'trafficDisplay';

/** A change the user made: running until its command answers, then settled until the back end reports it. */
export interface SwitchRequest {
  value: boolean;
  settled: boolean;
}

export type SwitchRequests = Partial<Record<SwitchId, SwitchRequest>>;

// The tray shows live rates on macOS and on Linux (which has no update downloads, hence "unsupported").
const TRAFFIC_DISPLAY_PLATFORMS: ReadonlyArray<UpdatePlatform | null> = ['macos-arm64', 'macos-amd64', 'unsupported'];

/** Whether the tray-rate switch applies here; not while the platform is unknown or failed. */
export function showsTrafficDisplay(platform: UpdatePlatform | null): boolean {
  return TRAFFIC_DISPLAY_PLATFORMS.includes(platform);
}

export function reportedValues(
  app: Pick<AppState, 'autoConnect' | 'allowLan' | 'autoLaunch' | 'keepAlive'>,
  trafficDisplay: boolean,
): Record<SwitchId, boolean> {
  return {
    autoConnect: app.autoConnect,
    allowLan: app.allowLan,
    autoLaunch: app.autoLaunch,
    keepAlive: app.keepAlive,
    trafficDisplay,
  };
}

/** What each switch shows: the user's value while a change is open, else what the back end reports. */
export function shownValues(reported: Record<SwitchId, boolean>, requests: SwitchRequests): Record<SwitchId, boolean> {
  const shown = { ...reported };
  for (const [id, request] of Object.entries(requests) as Array<[SwitchId, SwitchRequest]>) shown[id] = request.value;
  return shown;
}

/**
 * The requests still open once the back end reports the values of settled ones; the same object when
 * none closes, so a caller can tell nothing changed.
 */
export function openRequests(requests: SwitchRequests, reported: Record<SwitchId, boolean>): SwitchRequests {
  const open = Object.entries(requests).filter(([id, request]) => !request.settled || reported[id as SwitchId] !== request.value);
  return open.length === Object.keys(requests).length ? requests : Object.fromEntries(open);
}
