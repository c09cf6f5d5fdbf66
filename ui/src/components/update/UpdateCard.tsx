import { ArrowUpCircle } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useUpdates } from '../../state/updateContext';
import { SanitizedHtml } from '../SanitizedHtml';
import { UpdatePanel } from './UpdatePanel';

/** The dashboard's word on updates: only when one is offered or the last check failed. */
export function UpdateCard() {
  const { t } = useTranslation();
  const { state } = useUpdates();
  const offered = state.offer?.update === true;
  if (!offered && state.checkError === null) return null;

  return (
    <section
      data-testid="update-card"
      aria-labelledby="update-card-title"
      className="flex flex-col gap-3 rounded-xl border border-border bg-card p-5 shadow-sm"
    >
      <div className="flex items-start gap-3">
        <ArrowUpCircle aria-hidden="true" className="mt-0.5 h-5 w-5 shrink-0 text-primary" />
        <div className="min-w-0">
          <h2 id="update-card-title" className="flex flex-wrap items-center gap-2 font-semibold">
            {offered ? t('about.updateAvailable') : t('settings.appUpdates')}
            {offered && (
              <span className="rounded-full bg-primary px-2 py-0.5 text-xs font-medium uppercase text-white">
                {t('about.new')}
              </span>
            )}
          </h2>
          {offered && <p className="text-sm text-muted-foreground">{t('about.updateDesc')}</p>}
        </div>
      </div>
      {offered && state.offer?.desc && <SanitizedHtml html={state.offer.desc} className="max-h-48 overflow-y-auto" />}
      <UpdatePanel withCheckButton={false} />
    </section>
  );
}
