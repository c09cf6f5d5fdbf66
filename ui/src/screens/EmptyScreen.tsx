import { useTranslation } from 'react-i18next';
import type { ScreenId } from './registry';

/** A screen that is not built yet: its title only. */
export function EmptyScreen({ id }: { id: ScreenId }) {
  const { t } = useTranslation();
  return (
    <section className="p-6" aria-labelledby={`screen-${id}-title`}>
      <h1 id={`screen-${id}-title`} className="text-xl font-semibold">
        {t(`nav.${id}`)}
      </h1>
    </section>
  );
}
