import { Suspense, useState } from 'react';
import { Spinner } from '../components/Spinner';
import { TooltipProvider } from '../components/ui/Tooltip';
import { useRestored, useStashOnFreeze } from '../hooks/usePageStash';
import type { Theme } from '../lib/theme';
import { ScreenNavigation } from '../screens/navigation';
import { isScreenId, SCREENS, type ScreenId } from '../screens/registry';
import { useSession } from '../state/session';
import { UpdateContext } from '../state/updateContext';
import { useAccountFeed } from '../state/useAccountFeed';
import { useAppState } from '../state/useAppState';
import { useUpdateCheck } from '../state/useUpdateCheck';
import { AccountDisabledDialog } from './AccountDisabledDialog';
import { ServiceDialogs } from './ServiceDialogs';
import { Sidebar } from './Sidebar';

const STASH_PART = 'screen';
const restoreScreen = (stashed: unknown) => (isScreenId(stashed) ? stashed : null);

/** Advanced routing only exists in advanced mode; leaving that mode (also from the tray) leaves the screen. */
export function shownScreen(active: ScreenId, advancedMode: boolean): ScreenId {
  return active === 'proxies' && !advancedMode ? 'connect' : active;
}

export function MainView({ theme, onToggleTheme }: { theme: Theme; onToggleTheme: () => void }) {
  const session = useSession();
  const feed = useAccountFeed();
  const updates = useUpdateCheck(session.account !== null);
  const { state } = useAppState();
  // Each start opens the connect screen; a page rebuilt after the release of its renderer reopens its screen.
  const restored = useRestored(STASH_PART, restoreScreen);
  const [active, setActive] = useState<ScreenId>(restored ?? 'connect');
  const advancedMode = state.proxyMode === 'advanced';
  const shown = shownScreen(active, advancedMode);
  useStashOnFreeze(STASH_PART, () => shown);

  if (shown !== active) setActive(shown);

  const Screen = SCREENS[shown];
  const signOut = () => void session.signOut();
  return (
    <UpdateContext.Provider value={updates}>
      <TooltipProvider delayDuration={200}>
        <div className="flex h-screen overflow-hidden">
          <Sidebar
            active={shown}
            onNavigate={setActive}
            advancedMode={advancedMode}
            account={feed.account}
            levelDesc={session.bootstrap?.levelDesc}
            onSignOut={signOut}
            theme={theme}
            onToggleTheme={onToggleTheme}
          />
          <main className="flex-1 overflow-y-auto">
            <Suspense
              fallback={
                <div className="flex h-full items-center justify-center text-primary">
                  <Spinner className="h-6 w-6" />
                </div>
              }
            >
              <ScreenNavigation.Provider value={setActive}>
                <Screen key={shown} />
              </ScreenNavigation.Provider>
            </Suspense>
          </main>
        </div>
        <ServiceDialogs alert={feed.alert} />
        <AccountDisabledDialog message={session.disabledMessage} onSignOut={signOut} />
      </TooltipProvider>
    </UpdateContext.Provider>
  );
}
