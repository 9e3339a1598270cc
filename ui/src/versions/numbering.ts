import type { CommitGraph, CommitNode } from '../bridge/records';
import { translate } from '../i18n/translate';
import { MinHeap } from './heap';

/** Ordering key of versions: oldest first, equal timestamps by id in plain character order. */
export function compareVersions(a: CommitNode, b: CommitNode): number {
  if (a.timestamp !== b.timestamp) {
    return a.timestamp - b.timestamp;
  }
  return a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0;
}

const versionLess = (a: CommitNode, b: CommitNode) => compareVersions(a, b) < 0;

// Numbers belong to a graph record, which the store never changes once received: every view
// that names versions asks for the same graph's numbers, so they are worked out once per graph.
const numbered = new WeakMap<CommitGraph, Map<string, number>>();

/**
 * Display numbers 1..k for the k versions of the graph: a topological order that always takes
 * the oldest version whose parents in the graph are all numbered. Versions caught in a
 * contradiction or cycle are numbered last, by age. Empty for no graph. The map is shared by
 * every caller of the same graph: read it, never change it.
 */
export function numberVersions(graph: CommitGraph | null | undefined): Map<string, number> {
  if (!graph) {
    return new Map<string, number>();
  }
  let numbers = numbered.get(graph);
  if (!numbers) {
    numbers = computeVersionNumbers(graph.nodes);
    numbered.set(graph, numbers);
  }
  return numbers;
}

/** The numbering itself, without the per-graph memory. */
export function computeVersionNumbers(nodes: readonly CommitNode[]): Map<string, number> {
  const numbers = new Map<string, number>();
  const byId = new Map<string, CommitNode>();
  for (const n of nodes) {
    byId.set(n.hash, n);
  }
  const pending = new Map<string, number>();
  const ready = new MinHeap<CommitNode>(versionLess);
  for (const n of nodes) {
    let count = 0;
    for (const p of n.parents) {
      if (byId.has(p)) {
        count++;
      }
    }
    pending.set(n.hash, count);
    if (count === 0) {
      ready.push(n);
    }
  }
  for (let node = ready.pop(); node !== undefined; node = ready.pop()) {
    if (numbers.has(node.hash)) {
      continue;
    }
    numbers.set(node.hash, numbers.size + 1);
    // Children join the ready set one by one, so their order matters only when the pending
    // counts are contradictory; it is kept as the ordering key all the same.
    const children: CommitNode[] = [];
    for (const id of node.children) {
      const child = byId.get(id);
      if (child) {
        children.push(child);
      }
    }
    if (children.length > 1) {
      children.sort(compareVersions);
    }
    for (const child of children) {
      const left = (pending.get(child.hash) ?? 0) - 1;
      pending.set(child.hash, left);
      if (left === 0) {
        ready.push(child);
      }
    }
  }
  if (numbers.size < byId.size) {
    const rest = nodes.filter((n) => !numbers.has(n.hash)).sort(compareVersions);
    for (const n of rest) {
      numbers.set(n.hash, numbers.size + 1);
    }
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
