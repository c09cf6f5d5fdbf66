import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { version } from '../../package.json';
import { fetchPcUpdate, getUpdatePlatform, openExternal } from '../lib/commands';
import { errorText, rawErrorText } from '../lib/errors';
import { notify } from '../lib/notify';
import { classifySessionFailure } from '../lib/sessionFailure';
import { parseUpdateOffer, parseUpdatePlatform, versionCode } from '../lib/updateRules';
import {
  INITIAL_UPDATE_STATE,
  canOpenDownload,
  checkAnswered,
  currentDownloadAddress,
  dismissDialog,
  openAnswered,
  platformAnswered,
  resetUpdates,
  startCheck,
  startOpening,
  startPlatformDetection,
  type UpdateState,
} from '../lib/updateState';
import { useSession } from './session';

const CURRENT_VERSION_CODE = versionCode(version);

export interface UpdateCheck {
  state: UpdateState;
  /** Asks the service for an offer again (the check button). */
  check: () => void;
  retryPlatform: () => void;
  openDownload: () => void;
  /** Closes the update dialog; a check already running will not reopen it. */
  dismiss: () => void;
}

/**
 * The update check of the main view, active while signed in: the platform, the service's offer, the
 * dialog and opening the download in the browser. Answers that arrive after a newer request of their
 * kind, or after signing out, are dropped.
 */
export function useUpdateCheck(active: boolean): UpdateCheck {
  const { t } = useTranslation();
  const { endSession } = useSession();
  // Requests read and change the latest state at once, before React renders it.
  const latest = useRef(INITIAL_UPDATE_STATE);
  const [state, setState] = useState(INITIAL_UPDATE_STATE);
  const apply = useCallback((change: (state: UpdateState) => UpdateState) => {
    const before = latest.current;
    latest.current = change(before);
    setState(latest.current);
    return latest.current !== before;
  }, []);

  const detectPlatform = useCallback(async () => {
    apply(startPlatformDetection);
    const ticket = latest.current.runs;
    try {
      const platform = parseUpdatePlatform(await getUpdatePlatform());
      apply((now) => platformAnswered(now, ticket, { value: platform }));
    } catch (failure) {
      apply((now) => platformAnswered(now, ticket, { error: rawErrorText(failure) }));
    }
  }, [apply]);

  // Read when a check fails, so a new language or session handler never restarts the check itself.
  const reportCheckFailure = useRef((failure: unknown) => void failure);
  useEffect(() => {
    reportCheckFailure.current = (failure) => {
      const problem = classifySessionFailure(failure);
      // The session says it once for an expired or disabled account.
      if (problem.kind === 'auth401' || problem.kind === 'auth403') endSession(failure);
      else notify.error(t('updates.checkFailed', { error: errorText(failure) }));
    };
  }, [endSession, t]);

  const check = useCallback(async () => {
    apply(startCheck);
    const ticket = latest.current.runs;
    try {
      const offer = parseUpdateOffer(await fetchPcUpdate(CURRENT_VERSION_CODE));
      apply((now) => checkAnswered(now, ticket, { value: offer }));
    } catch (failure) {
      if (apply((now) => checkAnswered(now, ticket, { error: rawErrorText(failure) }))) {
        reportCheckFailure.current(failure);
      }
    }
  }, [apply]);

  const openDownload = useCallback(async () => {
    if (!canOpenDownload(latest.current)) return;
    const address = currentDownloadAddress(latest.current) as string;
    apply(startOpening);
    const ticket = latest.current.runs;
    try {
      await openExternal(address);
      apply((now) => openAnswered(now, ticket, { value: null }));
    } catch (failure) {
      apply((now) => openAnswered(now, ticket, { error: rawErrorText(failure) }));
    }
  }, [apply]);

  useEffect(() => {
    if (!active) return;
    apply(resetUpdates);
    void detectPlatform();
    void check();
    return () => void apply(resetUpdates);
  }, [active, apply, detectPlatform, check]);

  return useMemo(
    () => ({
      state,
      check: () => void check(),
      retryPlatform: () => void detectPlatform(),
      openDownload: () => void openDownload(),
      dismiss: () => void apply(dismissDialog),
    }),
    [state, check, detectPlatform, openDownload, apply],
  );
}
