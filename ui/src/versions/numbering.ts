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

// Numbers belong to a graph record, which the store never changes once received: every view
// that names versions asks for the same graph's numbers, so they are worked out once per graph.
const numbered = new WeakMap<CommitGraph, Map<string, number>>();
const indexed = new WeakMap<readonly CommitNode[], Map<string, number>>();

/**
 * Position in the record of every version id (the first, should an id be listed twice). The
 * graph passes work on these positions rather than on the long ids; kept once per record.
 */
export function recordIndex(nodes: readonly CommitNode[]): Map<string, number> {
  let index = indexed.get(nodes);
  if (!index) {
    index = new Map<string, number>();
    for (let i = 0; i < nodes.length; i++) {
      if (!index.has(nodes[i]!.hash)) {
        index.set(nodes[i]!.hash, i);
      }
    }
    indexed.set(nodes, index);
  }
  return index;
}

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
  const count = nodes.length;
  const index = recordIndex(nodes);
  const before = (a: number, b: number) => compareVersions(nodes[a]!, nodes[b]!) < 0;
  const pending = new Int32Array(count);
  const number = new Int32Array(count); // 0: not numbered yet
  const ready = new MinHeap<number>(before);
  for (let i = 0; i < count; i++) {
    if (index.get(nodes[i]!.hash) !== i) {
      continue; // a repeated id: its first entry stands for it
    }
    let waiting = 0;
    for (const p of nodes[i]!.parents) {
      if (index.has(p)) {
        waiting++;
      }
    }
    pending[i] = waiting;
    if (waiting === 0) {
      ready.push(i);
    }
  }
  let next = 0;
  const children: number[] = [];
  for (let i = ready.pop(); i !== undefined; i = ready.pop()) {
    if (number[i] !== 0) {
      continue;
    }
    number[i] = ++next;
    children.length = 0;
    for (const id of nodes[i]!.children) {
      const c = index.get(id);
      if (c !== undefined) {
        children.push(c);
      }
    }
    // Children join the ready set one by one, so their order matters only when the pending
    // counts contradict the parent lists; it is kept as the ordering key all the same.
    if (children.length > 1) {
      children.sort((a, b) => compareVersions(nodes[a]!, nodes[b]!));
    }
    for (const c of children) {
      pending[c] = pending[c]! - 1;
      if (pending[c] === 0) {
        ready.push(c);
      }
    }
  }
  if (next < index.size) {
    const rest: number[] = [];
    for (let i = 0; i < count; i++) {
      if (number[i] === 0 && index.get(nodes[i]!.hash) === i) {
        rest.push(i);
      }
    }
    rest.sort((a, b) => compareVersions(nodes[a]!, nodes[b]!));
    for (const i of rest) {
      number[i] = ++next;
    }
  }
  const numbers = new Map<string, number>();
  for (let i = 0; i < count; i++) {
    if (number[i] !== 0 && !numbers.has(nodes[i]!.hash)) {
      numbers.set(nodes[i]!.hash, number[i]!);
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
