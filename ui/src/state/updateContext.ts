import { createContext, useContext } from 'react';
import type { UpdateCheck } from './useUpdateCheck';

/** The main view's update check, for the views that show or drive it (settings, dashboard, dialog). */
export const UpdateContext = createContext<UpdateCheck | null>(null);

export function useUpdates(): UpdateCheck {
  const updates = useContext(UpdateContext);
  if (!updates) throw new Error('useUpdates needs the main view');
  return updates;
}
