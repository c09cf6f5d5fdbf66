import { Power } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { RoseIndicator } from './RoseIndicator';
import type { DisplayState } from './useConnectScreen';

const LOOK: Record<DisplayState, { button: string; text: string; indicator: string | null }> = {
  disconnected: {
    button: 'border-border bg-muted text-muted-foreground hover:border-primary/60 hover:text-primary',
    text: 'text-muted-foreground',
    indicator: null,
  },
  connecting: { button: 'border-primary bg-primary/10 text-primary', text: 'text-primary', indicator: 'text-primary' },
  connected: {
    button: 'border-accent/40 bg-accent text-white shadow-[0_0_36px_6px_rgba(70,194,79,0.4)]',
    text: 'text-accent',
    indicator: null,
  },
  disconnecting: {
    button: 'border-destructive bg-destructive/10 text-destructive',
    text: 'text-destructive-text',
    indicator: 'text-destructive',
  },
};

/** The large round button that connects and disconnects, with the state written under it. */
export function ConnectButton({
  state,
  connected,
  disabled,
  onToggle,
}: {
  state: DisplayState;
  connected: boolean;
  disabled: boolean;
  onToggle: () => void;
}) {
  const { t } = useTranslation();
  const look = LOOK[state];
  const stateText = {
    connected: t('connect.connected'),
    connecting: t('connect.connecting'),
    disconnecting: t('connect.disconnecting'),
    disconnected: t('connect.disconnected'),
  }[state];
  return (
    <div className="flex flex-col items-center gap-3">
      <div className="relative h-32 w-32">
        <button
          type="button"
          aria-label={connected ? t('connect.disconnect') : t('connect.connect')}
          aria-describedby="connect-state"
          disabled={disabled}
          onClick={onToggle}
          className={`flex h-32 w-32 items-center justify-center rounded-full border-[6px] transition-[background-color,border-color,box-shadow,color] duration-300 focus-visible:outline-none focus-visible:ring-4 focus-visible:ring-primary/50 disabled:cursor-not-allowed ${look.button}`}
        >
          {look.indicator === null && <Power className="h-12 w-12" strokeWidth={2.25} />}
        </button>
        {look.indicator !== null && <RoseIndicator colorClass={look.indicator} />}
      </div>
      <p id="connect-state" role="status" className={`text-sm font-medium ${look.text}`}>
        {stateText}
      </p>
    </div>
  );
}
