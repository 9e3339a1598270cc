// The recent-folder list in local storage: newest first, each path once, at most ten.

export const RECENT_KEY = 'lirn-recent';
const RECENT_LIMIT = 10;

/** The stored texts; empty when missing, unreadable, not JSON or not an array. Never throws. */
export function readRecentFolders(): string[] {
  try {
    const raw = window.localStorage.getItem(RECENT_KEY);
    if (!raw) {
      return [];
    }
    const value: unknown = JSON.parse(raw);
    // A hand-edited list may hold anything; only texts can be paths.
    return Array.isArray(value) ? value.filter((p): p is string => typeof p === 'string') : [];
  } catch {
    return [];
  }
}

/** Puts `path` first. A failing storage write is thrown to the caller. */
export function addRecentFolder(path: string): void {
  if (!path) {
    return;
  }
  const list = readRecentFolders().filter((p) => p !== path);
  list.unshift(path);
  window.localStorage.setItem(RECENT_KEY, JSON.stringify(list.slice(0, RECENT_LIMIT)));
}

/** Removes every copy of `path` and writes the rest back, also when nothing was removed. */
export function removeRecentFolder(path: string): void {
  const list = readRecentFolders().filter((p) => p !== path);
  window.localStorage.setItem(RECENT_KEY, JSON.stringify(list));
}
