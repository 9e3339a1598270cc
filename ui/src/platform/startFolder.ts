// The folder the program was started with (`nuvek FOLDER`, "Open with" in a file manager). The
// host puts it on the window before the page runs; the page takes it once per run of the program,
// so loading the page again does not open it a second time.

export const START_FOLDER_TAKEN_KEY = 'lirn-start-folder-taken';

export interface StartFolder {
  path: string;
  /** Why the path cannot be opened (not there, not a folder); null for a folder. */
  error: string | null;
}

function isStartFolder(value: unknown): value is StartFolder {
  if (typeof value !== 'object' || value === null) {
    return false;
  }
  const v = value as Record<string, unknown>;
  return typeof v.path === 'string' && v.path !== '' && (v.error === null || typeof v.error === 'string');
}

/** The start folder the first time it is asked for in this run, else null. */
export function takeStartFolder(): StartFolder | null {
  const value: unknown = (window as unknown as { __nuvekStartFolder?: unknown }).__nuvekStartFolder;
  if (!isStartFolder(value)) {
    return null;
  }
  try {
    if (window.sessionStorage.getItem(START_FOLDER_TAKEN_KEY) === '1') {
      return null;
    }
    window.sessionStorage.setItem(START_FOLDER_TAKEN_KEY, '1');
  } catch {
    // Without session storage the folder is still opened for this page.
  }
  return { path: value.path, error: value.error };
}
