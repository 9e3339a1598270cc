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

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) {
    return false;
  }
  let inOrder = true;
  for (let i = 0; i < a.length; i++) {
    if (a[i] !== b[i]) {
      inOrder = false;
      break;
    }
  }
  if (inOrder) {
    return true;
  }
  const x = sorted(a);
  const y = sorted(b);
  return x.every((v, i) => v === y[i]);
}

/**
 * Whether two graphs have the same `treeFingerprint`, found without spelling either out: a
 * graph of tens of thousands of versions comes back on every poll that saw the folder change,
 * and is nearly always the same, listed in the same order.
 */
export function sameGraph(a: CommitGraph | null, b: CommitGraph | null): boolean {
  if (!a || !b) {
    return a === b || treeFingerprint(a) === treeFingerprint(b);
  }
  if (a.current_hash !== b.current_hash || a.nodes.length !== b.nodes.length) {
    return false;
  }
  for (let i = 0; i < a.nodes.length; i++) {
    const x = a.nodes[i]!;
    const y = b.nodes[i]!;
    if (x.hash !== y.hash) {
      // Listed in another order: compare the spelled-out forms.
      return treeFingerprint(a) === treeFingerprint(b);
    }
    if (
      x.message !== y.message ||
      x.timestamp !== y.timestamp ||
      Boolean(x.is_disabled) !== Boolean(y.is_disabled) ||
      !sameIds(x.parents, y.parents) ||
      !sameIds(x.children, y.children)
    ) {
      return false;
    }
  }
  return true;
}
