import type { AppState, CoreConflict } from '../state/types';

/** Identifies one reported core failure: the same text with a new id is a new failure. */
export function coreErrorKey(state: Pick<AppState, 'coreError' | 'coreErrorId'>): string | null {
  return state.coreError === null ? null : `${state.coreErrorId}:${state.coreError}`;
}

export function conflictLine(conflict: CoreConflict): string {
  const pid = conflict.pid ? ` (PID ${conflict.pid})` : '';
  return `${conflict.processName}${pid} — ${conflict.service} ${conflict.protocol} ${conflict.address}`;
}

/** The details block: one line per conflicting program, then the error text. */
export function coreErrorDetails(conflicts: readonly CoreConflict[], error: string): string {
  return [...conflicts.map(conflictLine), error].join('\n');
}

export function conflictingPrograms(conflicts: readonly CoreConflict[]): string {
  return [...new Set(conflicts.map((conflict) => conflict.processName))].join(', ');
}

export function coreErrorDialogOpen(
  key: string | null,
  dismissedKey: string | null,
  coreStarting: boolean,
  retrying: boolean,
): boolean {
  return key !== null && key !== dismissedKey && !coreStarting && !retrying;
}
