import type { ChangeKind, TreeDiffEntry } from '../bridge/records';

/** A repository path split into its last component and the folder before it (null at the top). */
export function splitPath(path: string): { name: string; folder: string | null } {
  const cut = path.lastIndexOf('/');
  return cut < 0 ? { name: path, folder: null } : { name: path.slice(cut + 1), folder: path.slice(0, cut) };
}

const KIND_ORDER: ChangeKind[] = ['Added', 'Modified', 'Deleted'];

/** A version's changed paths as listed: added, then modified, then deleted, each in list order. */
export function orderCommitChanges(changes: TreeDiffEntry[] | null): TreeDiffEntry[] {
  if (!changes) {
    return [];
  }
  return KIND_ORDER.flatMap((kind) => changes.filter((c) => c.kind === kind));
}

export interface ChangeCounts {
  added: number;
  modified: number;
  deleted: number;
}

export function countCommitChanges(changes: TreeDiffEntry[] | null): ChangeCounts {
  const counts = { added: 0, modified: 0, deleted: 0 };
  for (const c of changes ?? []) {
    if (c.kind === 'Added') {
      counts.added++;
    } else if (c.kind === 'Modified') {
      counts.modified++;
    } else if (c.kind === 'Deleted') {
      counts.deleted++;
    }
  }
  return counts;
}

/**
 * A version's time for the details panel, in the web view's own locale (not the page
 * language), so it reads like every other date on the user's system.
 */
export function formatCommitTime(seconds: number, locale?: string): string {
  return new Date(seconds * 1000).toLocaleString(locale, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}
