import type { StatusResult } from '../bridge/records';

/** Number of changed paths in a status (new, modified and deleted together); 0 without one. */
export function changeCount(status: StatusResult | null): number {
  return status ? status.new_files.length + status.modified_files.length + status.deleted_files.length : 0;
}

export type ChangeMark = 'N' | 'M' | 'D';

export interface ChangeRow {
  mark: ChangeMark;
  path: string;
}

/** The changed paths as the dialogs list them: every new file, then modified, then deleted. */
export function changeRows(status: StatusResult | null): ChangeRow[] {
  if (!status) {
    return [];
  }
  return [
    ...status.new_files.map((path) => ({ mark: 'N' as const, path })),
    ...status.modified_files.map((path) => ({ mark: 'M' as const, path })),
    ...status.deleted_files.map((path) => ({ mark: 'D' as const, path })),
  ];
}
