import { downloadAddress, type UpdateOffer, type UpdatePlatform } from './updateRules';

/**
 * Counts of what has happened since the page loaded. A request keeps the counts of its start as its
 * ticket; an answer whose ticket no longer matches came too late and is dropped.
 */
export interface UpdateRuns {
  activation: number;
  platform: number;
  check: number;
  open: number;
  dismissal: number;
}

export interface UpdateState {
  platform: UpdatePlatform | null;
  platformLoading: boolean;
  platformError: string | null;
  offer: UpdateOffer | null;
  checking: boolean;
  checkError: string | null;
  opening: boolean;
  openError: string | null;
  dialogOpen: boolean;
  runs: UpdateRuns;
}

export type Answer<T> = { value: T } | { error: string };

const NO_RUNS: UpdateRuns = { activation: 0, platform: 0, check: 0, open: 0, dismissal: 0 };

function idle(runs: UpdateRuns): UpdateState {
  return {
    platform: null,
    platformLoading: false,
    platformError: null,
    offer: null,
    checking: false,
    checkError: null,
    opening: false,
    openError: null,
    dialogOpen: false,
    runs,
  };
}

export const INITIAL_UPDATE_STATE = idle(NO_RUNS);

function counted(state: UpdateState, run: keyof UpdateRuns): UpdateRuns {
  return { ...state.runs, [run]: state.runs[run] + 1 };
}

// An answer counts only within the activation it was asked in, and only while the runs named are unchanged.
function current(state: UpdateState, ticket: UpdateRuns, ...runs: Array<keyof UpdateRuns>): boolean {
  const checked: Array<keyof UpdateRuns> = ['activation', ...runs];
  return checked.every((run) => ticket[run] === state.runs[run]);
}

/** Signing in or out starts from nothing; whatever is still on its way is dropped. */
export function resetUpdates(state: UpdateState): UpdateState {
  return idle(counted(state, 'activation'));
}

export function startPlatformDetection(state: UpdateState): UpdateState {
  return { ...state, platformLoading: true, platformError: null, runs: counted(state, 'platform') };
}

export function platformAnswered(state: UpdateState, ticket: UpdateRuns, answer: Answer<UpdatePlatform>): UpdateState {
  if (!current(state, ticket, 'platform')) return state;
  if ('error' in answer) return { ...state, platformLoading: false, platform: null, platformError: answer.error };
  return { ...state, platformLoading: false, platform: answer.value, platformError: null };
}

/** A new check keeps the last error on view until it has an answer of its own. */
export function startCheck(state: UpdateState): UpdateState {
  return { ...state, checking: true, runs: counted(state, 'check') };
}

export function checkAnswered(state: UpdateState, ticket: UpdateRuns, answer: Answer<UpdateOffer>): UpdateState {
  if (!current(state, ticket, 'check')) return state;
  if ('error' in answer) return { ...state, checking: false, offer: null, checkError: answer.error };
  // Once the user closed the dialog, a check that was already running keeps it closed.
  const undismissed = ticket.dismissal === state.runs.dismissal;
  const dialogOpen = state.dialogOpen || (answer.value.update && undismissed);
  return { ...state, checking: false, offer: answer.value, checkError: null, dialogOpen };
}

/** The address the download button opens, or null. */
export function currentDownloadAddress(state: UpdateState): string | null {
  return downloadAddress(state.platform, state.offer);
}

/** Opening is refused while anything loads or has failed, while it already runs, and without an address. */
export function canOpenDownload(state: UpdateState): boolean {
  const settled = !state.checking && !state.platformLoading && !state.opening;
  const failed = state.platformError !== null || state.checkError !== null;
  return settled && !failed && currentDownloadAddress(state) !== null;
}

export function startOpening(state: UpdateState): UpdateState {
  return { ...state, opening: true, openError: null, runs: counted(state, 'open') };
}

export function openAnswered(state: UpdateState, ticket: UpdateRuns, answer: Answer<null>): UpdateState {
  if (!current(state, ticket, 'open')) return state;
  if ('error' in answer) return { ...state, opening: false, openError: answer.error };
  // A new check, detection or dismissal since the click leaves the dialog to what that one decides.
  const unchanged = current(state, ticket, 'check', 'platform', 'dismissal');
  return { ...state, opening: false, dialogOpen: unchanged ? false : state.dialogOpen };
}

export function dismissDialog(state: UpdateState): UpdateState {
  return { ...state, dialogOpen: false, runs: counted(state, 'dismissal') };
}
