import { lazy, type ComponentType, type LazyExoticComponent } from 'react';

export const SCREEN_IDS = ['connect', 'announcements', 'proxies', 'settings', 'logs', 'dashboard'] as const;
export type ScreenId = (typeof SCREEN_IDS)[number];

export function isScreenId(value: unknown): value is ScreenId {
  return SCREEN_IDS.includes(value as ScreenId);
}

type Screen = LazyExoticComponent<ComponentType>;

/** The screen of each navigation item, loaded when first opened. */
export const SCREENS: Record<ScreenId, Screen> = {
  connect: lazy(() => import('./connect/Screen')),
  announcements: lazy(() => import('./announcements/Screen')),
  proxies: lazy(() => import('./proxies/Screen')),
  settings: lazy(() => import('./settings/Screen')),
  logs: lazy(() => import('./logs/Screen')),
  dashboard: lazy(() => import('./dashboard/Screen')),
};
