import { useEffect } from 'react';
import { Toaster } from 'sonner';
import { CoreErrorDialog } from './frame/CoreErrorDialog';
import { BootingView } from './frame/BootingView';
import { MainView } from './frame/MainView';
import { RenderFailure } from './frame/RenderFailure';
import { useBackendEvents } from './hooks/useBackendEvents';
import { useTheme } from './hooks/useTheme';
import { errorText } from './lib/errors';
import { notify } from './lib/notify';
import { pageStash } from './lib/pageStash';
import { Onboarding, useOnboarded } from './login/Onboarding';
import { SignInPage } from './login/SignInPage';
import { SessionProvider, useSession } from './state/session';

const MODE_ERRORS = ['proxy-mode-error'];

function Views() {
  const session = useSession();
  const [theme, toggleTheme] = useTheme();
  const [onboarded, finishOnboarding] = useOnboarded();
  useBackendEvents(MODE_ERRORS, (_, payload) => notify.error(errorText(payload)));
  // A page rebuilt signed out shows nothing of before: a later sign-in, maybe of someone else, starts afresh.
  useEffect(() => {
    if (session.phase === 'login') pageStash.forget();
  }, [session.phase]);

  let view;
  if (session.phase === 'booting') view = <BootingView />;
  else if (session.phase === 'login') view = <SignInPage theme={theme} onToggleTheme={toggleTheme} />;
  else if (!onboarded) view = <Onboarding onFinish={finishOnboarding} />;
  else view = <MainView theme={theme} onToggleTheme={toggleTheme} />;

  return (
    <>
      {view}
      <CoreErrorDialog />
      <Toaster position="bottom-right" theme={theme} richColors closeButton />
    </>
  );
}

export function App() {
  return (
    <RenderFailure>
      <SessionProvider>
        <Views />
      </SessionProvider>
    </RenderFailure>
  );
}
