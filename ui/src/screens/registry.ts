import { createElement, lazy, type ComponentType, type LazyExoticComponent } from 'react';

export const SCREEN_IDS = ['connect', 'announcements', 'proxies', 'settings', 'logs', 'dashboard'] as const;
export type ScreenId = (typeof SCREEN_IDS)[number];

type Screen = LazyExoticComponent<ComponentType>;

function emptyScreen(id: ScreenId): Screen {
  return lazy(async () => {
    const { EmptyScreen } = await import('./EmptyScreen');
    return { default: () => createElement(EmptyScreen, { id }) };
  });
}

// The connect screen is built on its own branch; until it is merged the glob finds nothing and the
// screen shows its title. After the merge this can become a plain lazy import.
const connectModules = import.meta.glob<{ ConnectScreen: ComponentType }>('./connect/ConnectScreen.tsx');
const loadConnect = connectModules['./connect/ConnectScreen.tsx'];

/** The screen of each navigation item, loaded when first opened. */
export const SCREENS: Record<ScreenId, Screen> = {
  connect: loadConnect
    ? lazy(async () => ({ default: (await loadConnect()).ConnectScreen }))
    : emptyScreen('connect'),
  announcements: emptyScreen('announcements'),
  proxies: emptyScreen('proxies'),
  settings: emptyScreen('settings'),
  logs: emptyScreen('logs'),
  dashboard: emptyScreen('dashboard'),
};
