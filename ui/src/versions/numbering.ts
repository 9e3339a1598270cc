import type { CommitGraph, CommitNode } from '../bridge/records';
import { translate } from '../i18n/translate';

/** Ordering key of versions: oldest first, equal timestamps by id in plain character order. */
export function compareVersions(a: CommitNode, b: CommitNode): number {
  if (a.timestamp !== b.timestamp) {
    return a.timestamp - b.timestamp;
  }
  return a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0;
}

/**
 * Display numbers 1..k for the k versions of the graph: a topological order that always takes
 * the oldest version whose parents in the graph are all numbered. Versions caught in a
 * contradiction or cycle are numbered last, by age. Empty for no graph.
 */
export function numberVersions(graph: CommitGraph | null | undefined): Map<string, number> {
  const numbers = new Map<string, number>();
  if (!graph) {
    return numbers;
  }
  const byId = new Map<string, CommitNode>();
  for (const n of graph.nodes) {
    byId.set(n.hash, n);
  }
  const pending = new Map<string, number>();
  const ready: CommitNode[] = [];
  for (const n of graph.nodes) {
    const count = n.parents.filter((p) => byId.has(p)).length;
    pending.set(n.hash, count);
    if (count === 0) {
      ready.push(n);
    }
  }
  while (ready.length > 0) {
    // The ready set stays small in practice; a linear pick keeps this simple.
    let best = 0;
    for (let i = 1; i < ready.length; i++) {
      if (compareVersions(ready[i]!, ready[best]!) < 0) {
        best = i;
      }
    }
    const node = ready.splice(best, 1)[0]!;
    if (numbers.has(node.hash)) {
      continue;
    }
    numbers.set(node.hash, numbers.size + 1);
    const children = node.children
      .map((id) => byId.get(id))
      .filter((c): c is CommitNode => c !== undefined)
      .sort(compareVersions);
    for (const child of children) {
      const left = (pending.get(child.hash) ?? 0) - 1;
      pending.set(child.hash, left);
      if (left === 0) {
        ready.push(child);
      }
    }
  }
  const rest = graph.nodes.filter((n) => !numbers.has(n.hash)).sort(compareVersions);
  for (const n of rest) {
    numbers.set(n.hash, numbers.size + 1);
  }
  return numbers;
}

/** "Version N" in the current language, or the unknown label for no number (or 0). */
export function versionLabel(n: number | null | undefined): string {
  return n ? translate('version.label', { n }) : translate('version.unknown');
}

/** As `versionLabel`, without the blank; used to name exported archives. */
export function versionFileLabel(n: number | null | undefined): string {
  return n ? translate('version.fileName', { n }) : translate('version.fileNameUnknown');
}
