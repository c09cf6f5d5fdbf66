import { useTranslation } from 'react-i18next';
import { Spinner } from '../../components/Spinner';
import type { ProxyMode } from '../../state/types';
import { PROXY_MODES } from './selection';

/** The three-way proxy mode switch with a line on what the current mode does. */
export function ModeCard({
  mode,
  changing,
  disabled,
  onChoose,
}: {
  mode: ProxyMode;
  changing: boolean;
  disabled: boolean;
  onChoose: (mode: ProxyMode) => void;
}) {
  const { t } = useTranslation();
  const labels: Record<ProxyMode, string> = {
    smart: t('connect.modes.smart'),
    global: t('connect.modes.global'),
    advanced: t('connect.modes.advanced'),
  };
  const descriptions: Record<ProxyMode, string> = {
    smart: t('connect.modeDescriptions.smart'),
    global: t('connect.modeDescriptions.global'),
    advanced: t('connect.modeDescriptions.advanced'),
  };
  return (
    <section aria-labelledby="connect-mode-label" className="w-full rounded-xl border border-border bg-card p-4 shadow-sm">
      <div className="flex items-center gap-2">
        <h2 id="connect-mode-label" className="text-sm font-medium">
          {t('connect.mode')}
        </h2>
        {changing && <Spinner className="h-3.5 w-3.5 text-muted-foreground" />}
      </div>
      <div role="group" aria-labelledby="connect-mode-label" className="mt-3 grid grid-cols-3 gap-1 rounded-lg border border-border bg-background p-1">
        {PROXY_MODES.map((option) => (
          <button
            key={option}
            type="button"
            aria-pressed={option === mode}
            disabled={disabled}
            onClick={() => onChoose(option)}
            className="rounded-md px-2 py-1.5 text-sm font-medium text-muted-foreground transition-colors enabled:hover:bg-muted enabled:hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-primary focus-visible:ring-offset-1 disabled:cursor-not-allowed disabled:opacity-60 aria-pressed:bg-primary aria-pressed:text-white aria-pressed:shadow-sm enabled:aria-pressed:hover:bg-primary enabled:aria-pressed:hover:text-white"
          >
            {labels[option]}
          </button>
        ))}
      </div>
      <p className="mt-2 min-h-[1rem] text-xs text-muted-foreground">{descriptions[mode]}</p>
    </section>
  );
}
