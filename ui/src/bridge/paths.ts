import type { CommitGraph } from './records';

function strip_trailing_separators(path: string): string {
  let end = path.length;
  while (end > 0 && (path[end - 1] === '/' || path[end - 1] === '\\')) {
    end--;
  }
  return path.slice(0, end);
}

/**
 * The form under which the page keeps a project folder: trailing separators removed and one
 * final `.lirn` component cut back to its project folder, as the backend normalises it.
 */
export function normalizeRepoPath(path: string): string {
  const p = strip_trailing_separators(path);
  if (p.endsWith('/.lirn') || p.endsWith('\\.lirn')) {
    return strip_trailing_separators(p.slice(0, p.length - '.lirn'.length));
  }
  return p;
}

// Plain code-unit order; Chromium 102 has no Array.prototype.toSorted, hence the copies.
function sorted(values: readonly string[]): string[] {
  return [...values].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/**
 * A text that changes exactly when the graph names another current version or holds other
 * versions, parents, children, descriptions, timestamps or disabled flags. Order-insensitive.
 */
export function treeFingerprint(graph: CommitGraph | null): string {
  if (!graph) {
    return '';
  }
  const nodes = [...graph.nodes].sort((a, b) => (a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0));
  const parts = nodes.map(
    (n) =>
      `${n.hash}|${sorted(n.parents).join(',')}|${sorted(n.children).join(',')}|${n.message}|${n.timestamp}|${
        n.is_disabled ? 'true' : 'false'
      }`,
  );
  return `${graph.current_hash}#${parts.join(';')}`;
}
