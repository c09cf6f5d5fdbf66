import { createContext, useContext } from 'react';
import type { ScreenId } from './registry';

/**
 * How a screen opens another navigation item (the connect screen's way into advanced routing). The
 * main view provides it around the active screen; without it there is nowhere to go.
 */
export const ScreenNavigation = createContext<((screen: ScreenId) => void) | null>(null);

export function useScreenNavigation(): ((screen: ScreenId) => void) | null {
  return useContext(ScreenNavigation);
}
