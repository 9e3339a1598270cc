import type { StatusResult } from '../bridge/records';

export const SAVE_FOCUS_DELAY_MS = 50;
export const SAVE_TICK_MS = 300;

/** Whole seconds shown while a save runs: at least 1 once the timer has ticked, halves up. */
export function elapsedSeconds(startedAt: number, now: number): number {
  return Math.max(1, Math.round((now - startedAt) / 1000));
}

export interface SavedSummary {
  version: string;
  files: number;
  message: string;
}

export type SaveInfo = 'summary' | 'saving' | 'noChanges' | 'changes' | 'statusUnknown';

/** Which content the information area shows: the first that applies, in this order. */
export function saveInfo(summary: SavedSummary | null, saving: boolean, status: StatusResult | null): SaveInfo {
  if (summary) {
    return 'summary';
  }
  if (saving) {
    return 'saving';
  }
  if (!status) {
    return 'statusUnknown';
  }
  return status.new_files.length + status.modified_files.length + status.deleted_files.length === 0
    ? 'noChanges'
    : 'changes';
}

/** The save button is refused while a save runs and while the known status is clean. */
export function saveButtonDisabled(saving: boolean, status: StatusResult | null): boolean {
  return saving || (status !== null && status.is_clean);
}
