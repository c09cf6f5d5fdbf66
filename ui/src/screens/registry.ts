import { createElement, lazy, type ComponentType, type LazyExoticComponent } from 'react';

export const SCREEN_IDS = ['connect', 'announcements', 'proxies', 'settings', 'logs', 'dashboard'] as const;
export type ScreenId = (typeof SCREEN_IDS)[number];

type Screen = LazyExoticComponent<ComponentType>;

// Each screen lives in its own folder as `<id>/Screen.tsx` with a default export; a screen whose
// folder is not there yet shows its title.
const modules = import.meta.glob<{ default: ComponentType }>('./*/Screen.tsx');

function screen(id: ScreenId): Screen {
  const load = modules[`./${id}/Screen.tsx`];
  if (load) return lazy(load);
  return lazy(async () => {
    const { EmptyScreen } = await import('./EmptyScreen');
    return { default: () => createElement(EmptyScreen, { id }) };
  });
}

/** The screen of each navigation item, loaded when first opened. */
export const SCREENS = Object.fromEntries(SCREEN_IDS.map((id) => [id, screen(id)])) as Record<ScreenId, Screen>;
