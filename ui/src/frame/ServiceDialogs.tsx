import type { Alert } from '../state/types';
import { ServiceAlertDialog, useAlertToShow } from './ServiceAlertDialog';
import { UpdateDialog } from './UpdateDialog';

/** The service's alert first, then the update offer: one dialog at a time. */
export function ServiceDialogs({ alert }: { alert: Alert | null }) {
  const { shown, close } = useAlertToShow(alert);
  return (
    <>
      <ServiceAlertDialog alert={shown} onClose={close} />
      <UpdateDialog held={shown !== null} />
    </>
  );
}
