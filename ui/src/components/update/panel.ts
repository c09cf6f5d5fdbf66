import { errorText } from '../../lib/errors';
import type { UpdatePlatform } from '../../lib/updateRules';
import { canOpenDownload, currentDownloadAddress, type UpdateState } from '../../lib/updateState';

/** Which platform's wording the download button uses. */
export type DownloadLabel = 'windows' | 'macArm' | 'macIntel' | 'generic';

const DOWNLOAD_LABELS: Partial<Record<UpdatePlatform, DownloadLabel>> = {
  'windows-amd64': 'windows',
  'macos-arm64': 'macArm',
  'macos-amd64': 'macIntel',
};

/** What the update panel shows, top to bottom; errors already mapped for the user. */
export interface UpdatePanelModel {
  detecting: boolean;
  platformError: string | null;
  unsupported: boolean;
  checkError: string | null;
  urlUnavailable: boolean;
  openError: string | null;
  latestVersion: boolean;
  checkButton: { checking: boolean; disabled: boolean } | null;
  retryButton: { disabled: boolean } | null;
  downloadButton: { label: DownloadLabel; opening: boolean; disabled: boolean } | null;
}

const mapped = (error: string | null) => (error === null ? null : errorText(error));

export function updatePanel(state: UpdateState, withCheckButton: boolean): UpdatePanelModel {
  const detecting = state.platformLoading || (state.platform === null && state.platformError === null);
  const unsupported = state.platform === 'unsupported';
  const loading = detecting || state.checking;
  const failing = state.platformError !== null || state.checkError !== null;
  const offered = state.offer?.update === true;
  const urlUnavailable =
    offered && !loading && !failing && !unsupported && state.platform !== null && currentDownloadAddress(state) === null;
  // Also while a check runs, so the one who asked for it sees it working.
  const showCheck = withCheckButton || state.checking || state.checkError !== null || urlUnavailable;
  return {
    detecting,
    platformError: mapped(state.platformError),
    unsupported,
    checkError: mapped(state.checkError),
    urlUnavailable,
    openError: mapped(state.openError),
    latestVersion: withCheckButton && state.offer?.update === false && !loading && !failing && !unsupported,
    checkButton: showCheck ? { checking: state.checking, disabled: state.checking || state.opening } : null,
    retryButton:
      state.platformError !== null || unsupported ? { disabled: state.platformLoading || state.opening } : null,
    // Disabled whenever a click would be refused, not only without an address.
    downloadButton: offered
      ? {
          label: (state.platform && DOWNLOAD_LABELS[state.platform]) ?? 'generic',
          opening: state.opening,
          disabled: !canOpenDownload(state),
        }
      : null,
  };
}
