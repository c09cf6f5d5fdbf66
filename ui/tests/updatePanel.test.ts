import { describe, expect, it } from 'vitest';
import { updatePanel, type UpdatePanelModel } from '../src/components/update/panel';
import type { UpdateOffer, UpdatePlatform } from '../src/lib/updateRules';
import { INITIAL_UPDATE_STATE, type UpdateState } from '../src/lib/updateState';

const OFFER: UpdateOffer = {
  update: true,
  desc: null,
  downloads: { 'windows-amd64': 'https://a.test/w.exe', 'macos-arm64': 'https://a.test/arm.dmg', 'macos-amd64': 'https://a.test/x.dmg' },
};
const LATEST: UpdateOffer = { ...OFFER, update: false };

function state(changes: Partial<UpdateState>): UpdateState {
  return { ...INITIAL_UPDATE_STATE, platform: 'macos-amd64', offer: LATEST, ...changes };
}

const NOTHING: UpdatePanelModel = {
  detecting: false,
  platformError: null,
  unsupported: false,
  checkError: null,
  urlUnavailable: false,
  openError: null,
  latestVersion: false,
  checkButton: null,
  retryButton: null,
  downloadButton: null,
};

describe('the update panel', () => {
  it.each<[string, Partial<UpdateState>, boolean, Partial<UpdatePanelModel>]>([
    ['before anything is known', { platform: null, offer: null }, false, { detecting: true }],
    ['on the latest version, in settings', {}, true, { latestVersion: true, checkButton: { checking: false, disabled: false } }],
    ['on the latest version, in the dialog', {}, false, {}],
    [
      'while checking',
      { checking: true, offer: null },
      false,
      { checkButton: { checking: true, disabled: true } },
    ],
    [
      'while checking again after a failure',
      { checking: true, offer: null, checkError: 'CODE:500:boom' },
      false,
      { checkError: 'CODE:500:boom', checkButton: { checking: true, disabled: true } },
    ],
    [
      'after a failed check, without its own check button',
      { offer: null, checkError: 'CODE:500:mihomo is not ready' },
      false,
      { checkError: 'CODE:500:Proxy program is not ready', checkButton: { checking: false, disabled: false } },
    ],
    [
      'after a failed detection',
      { platform: null, platformError: 'Invalid update platform response' },
      true,
      {
        platformError: 'Invalid update platform response',
        retryButton: { disabled: false },
        checkButton: { checking: false, disabled: false },
      },
    ],
    [
      'on a platform without downloads',
      { platform: 'unsupported' },
      true,
      { unsupported: true, retryButton: { disabled: false }, checkButton: { checking: false, disabled: false } },
    ],
    [
      'with an update offered',
      { offer: OFFER },
      false,
      { downloadButton: { label: 'macIntel', opening: false, disabled: false } },
    ],
    [
      'with an update offered on a platform without downloads',
      { platform: 'unsupported', offer: OFFER },
      false,
      { unsupported: true, retryButton: { disabled: false }, downloadButton: { label: 'generic', opening: false, disabled: true } },
    ],
    [
      'with an update whose address is unusable',
      { offer: { ...OFFER, downloads: { ...OFFER.downloads, 'macos-amd64': 'https://user@a.test/x.dmg' } } },
      false,
      {
        urlUnavailable: true,
        checkButton: { checking: false, disabled: false },
        downloadButton: { label: 'macIntel', opening: false, disabled: true },
      },
    ],
    [
      'while opening the download',
      { offer: OFFER, opening: true },
      true,
      {
        checkButton: { checking: false, disabled: true },
        downloadButton: { label: 'macIntel', opening: true, disabled: true },
      },
    ],
    [
      'after the download could not be opened',
      { offer: OFFER, openError: 'subscription opener failed' },
      false,
      { openError: 'node list opener failed', downloadButton: { label: 'macIntel', opening: false, disabled: false } },
    ],
  ])('%s', (_, changes, withCheckButton, expected) => {
    expect(updatePanel(state(changes), withCheckButton)).toEqual({ ...NOTHING, ...expected });
  });

  it.each<[UpdatePlatform, string]>([
    ['windows-amd64', 'windows'],
    ['macos-arm64', 'macArm'],
    ['macos-amd64', 'macIntel'],
  ])('names the download for %s', (platform, label) => {
    expect(updatePanel(state({ platform, offer: OFFER }), false).downloadButton?.label).toBe(label);
  });

  it('says nothing about the address while a check or detection is still running', () => {
    const unusable = { ...OFFER, downloads: { ...OFFER.downloads, 'macos-amd64': 'http://a.test/x.dmg' } };
    expect(updatePanel(state({ offer: unusable, checking: true }), false).urlUnavailable).toBe(false);
    expect(updatePanel(state({ offer: unusable, platformLoading: true }), false).urlUnavailable).toBe(false);
  });
});
