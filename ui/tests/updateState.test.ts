import { describe, expect, it } from 'vitest';
import type { UpdateOffer } from '../src/lib/updateRules';
import {
  canOpenDownload,
  checkAnswered,
  dismissDialog,
  INITIAL_UPDATE_STATE,
  openAnswered,
  platformAnswered,
  resetUpdates,
  startCheck,
  startOpening,
  startPlatformDetection,
  type UpdateState,
} from '../src/lib/updateState';

const ADDRESS = 'https://downloads.quorvel.test/Quorvel-3.0.11-macos-amd64.dmg';
const OFFER: UpdateOffer = {
  update: true,
  desc: '<p>new</p>',
  downloads: { 'windows-amd64': null, 'macos-arm64': null, 'macos-amd64': ADDRESS },
};
const NO_UPDATE: UpdateOffer = { update: false, desc: null, downloads: { 'windows-amd64': null, 'macos-arm64': null, 'macos-amd64': null } };

type Step = (state: UpdateState) => UpdateState;

/** Signed in, on macOS (Intel), with the offer in: ready to download. */
function ready(offer: UpdateOffer = OFFER): UpdateState {
  let state = startPlatformDetection(resetUpdates(INITIAL_UPDATE_STATE));
  state = platformAnswered(state, state.runs, { value: 'macos-amd64' });
  const checking = startCheck(state);
  return checkAnswered(checking, checking.runs, { value: offer });
}

describe('the update check', () => {
  it('opens the dialog for an offered update and not for the current version', () => {
    expect(ready(OFFER)).toMatchObject({ offer: OFFER, checking: false, dialogOpen: true });
    expect(ready(NO_UPDATE)).toMatchObject({ offer: NO_UPDATE, dialogOpen: false });
  });

  it('keeps the dialog open when a later check finds no update', () => {
    const checking = startCheck(ready());
    expect(checkAnswered(checking, checking.runs, { value: NO_UPDATE }).dialogOpen).toBe(true);
  });

  it('clears the offer when a check fails, and keeps the error until the next check answers', () => {
    const checking = startCheck(ready());
    const failed = checkAnswered(checking, checking.runs, { error: 'CODE:500:boom' });
    expect(failed).toMatchObject({ offer: null, checkError: 'CODE:500:boom', checking: false });
    const again = startCheck(failed);
    expect(again).toMatchObject({ checkError: 'CODE:500:boom', checking: true });
    expect(checkAnswered(again, again.runs, { value: OFFER })).toMatchObject({ checkError: null, offer: OFFER });
  });

  it('stores the platform or its error, and clears the error on a retry', () => {
    const detecting = startPlatformDetection(resetUpdates(INITIAL_UPDATE_STATE));
    const failed = platformAnswered(detecting, detecting.runs, { error: 'Invalid update platform response' });
    expect(failed).toMatchObject({ platform: null, platformLoading: false, platformError: 'Invalid update platform response' });
    expect(startPlatformDetection(failed)).toMatchObject({ platformLoading: true, platformError: null });
  });

  // Each case starts a request, lets something happen meanwhile, then delivers the answer.
  const late: Array<[string, Step, (ticketed: UpdateState) => Step, Step]> = [
    [
      'a check answered after a newer check started',
      startCheck,
      (ticketed) => (state) => checkAnswered(state, ticketed.runs, { value: OFFER }),
      startCheck,
    ],
    [
      'a check answered after signing out',
      startCheck,
      (ticketed) => (state) => checkAnswered(state, ticketed.runs, { error: 'CODE:500:late' }),
      resetUpdates,
    ],
    [
      'a detection answered after a retry',
      startPlatformDetection,
      (ticketed) => (state) => platformAnswered(state, ticketed.runs, { value: 'windows-amd64' }),
      startPlatformDetection,
    ],
    [
      'a detection answered after signing out and in again',
      startPlatformDetection,
      (ticketed) => (state) => platformAnswered(state, ticketed.runs, { error: 'late' }),
      (state) => startPlatformDetection(resetUpdates(resetUpdates(state))),
    ],
    [
      'an opening answered after signing out',
      startOpening,
      (ticketed) => (state) => openAnswered(state, ticketed.runs, { error: 'late' }),
      resetUpdates,
    ],
  ];
  it.each(late)('drops %s', (_, start, answer, meanwhile) => {
    const ticketed = start(ready());
    const before = meanwhile(ticketed);
    expect(answer(ticketed)(before)).toBe(before);
  });

  it('starts from nothing on signing out or in', () => {
    const { runs, ...rest } = resetUpdates(startOpening(ready()));
    const { runs: initialRuns, ...initial } = INITIAL_UPDATE_STATE;
    expect(rest).toEqual(initial);
    expect(runs.activation).toBeGreaterThan(initialRuns.activation);
  });
});

describe('dismissing the update dialog', () => {
  it('keeps it closed when a check that was already running finds an update', () => {
    const checking = startCheck(ready(NO_UPDATE));
    const dismissed = dismissDialog(checking);
    expect(checkAnswered(dismissed, checking.runs, { value: OFFER }).dialogOpen).toBe(false);
  });

  it('lets a check started after it open the dialog again', () => {
    const dismissed = dismissDialog(ready());
    expect(dismissed.dialogOpen).toBe(false);
    const checking = startCheck(dismissed);
    expect(checkAnswered(checking, checking.runs, { value: OFFER }).dialogOpen).toBe(true);
  });
});

describe('opening the download', () => {
  it.each<[string, Step, boolean]>([
    ['with the address ready', (state) => state, true],
    ['while checking', startCheck, false],
    ['while the platform loads', startPlatformDetection, false],
    ['while already opening', startOpening, false],
    ['after a check error', (state) => checkAnswered(startCheck(state), startCheck(state).runs, { error: 'x' }), false],
    [
      'after a platform error',
      (state) => platformAnswered(startPlatformDetection(state), startPlatformDetection(state).runs, { error: 'x' }),
      false,
    ],
    ['without an update', () => ready(NO_UPDATE), false],
    [
      'with an address that is not https',
      () => ready({ ...OFFER, downloads: { ...OFFER.downloads, 'macos-amd64': 'http://downloads.quorvel.test/x.dmg' } }),
      false,
    ],
    [
      'on a platform without downloads',
      (state) => platformAnswered(startPlatformDetection(state), startPlatformDetection(state).runs, { value: 'unsupported' }),
      false,
    ],
  ])('is %s: %s', (_, change, allowed) => expect(canOpenDownload(change(ready()))).toBe(allowed));

  it('closes the dialog once the browser has it', () => {
    const opening = startOpening(ready());
    expect(openAnswered(opening, opening.runs, { value: null })).toMatchObject({ opening: false, dialogOpen: false, openError: null });
  });

  it.each<[string, Step]>([
    ['a new check', startCheck],
    ['a new detection', startPlatformDetection],
  ])('leaves the dialog open when %s started meanwhile', (_, meanwhile) => {
    const opening = startOpening(ready());
    expect(openAnswered(meanwhile(opening), opening.runs, { value: null })).toMatchObject({ opening: false, dialogOpen: true });
  });

  it('keeps the error and the dialog when the browser cannot be started', () => {
    const opening = startOpening(ready());
    const failed = openAnswered(opening, opening.runs, { error: 'no opener' });
    expect(failed).toMatchObject({ opening: false, openError: 'no opener', dialogOpen: true });
    expect(canOpenDownload(failed)).toBe(true);
    expect(startOpening(failed).openError).toBeNull();
  });
});
