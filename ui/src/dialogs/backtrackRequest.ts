import type { StatusResult } from '../bridge/records';
import { changeCount } from '../versions/changes';

/**
 * What a pending backtrack request needs next, from the cached status:
 * - `none`: no request, or a run of it is in progress (one run at a time);
 * - `fetchStatus`: nothing is known about the folder yet;
 * - `runClean`: the folder is clean, so the backtrack runs at once without asking;
 * - `confirm`: the folder has unsaved changes, so the user must confirm first.
 */
export type BacktrackStep = 'none' | 'fetchStatus' | 'runClean' | 'confirm';

export function backtrackStep(pending: string | null, status: StatusResult | null, running: boolean): BacktrackStep {
  if (pending === null || running) {
    return 'none';
  }
  if (status === null) {
    return 'fetchStatus';
  }
  return changeCount(status) > 0 ? 'confirm' : 'runClean';
}

/** The confirmation shows exactly while a request is pending and the cached status is dirty. */
export function confirmationShown(pending: string | null, status: StatusResult | null): boolean {
  return pending !== null && changeCount(status) > 0;
}
