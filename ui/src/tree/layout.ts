import { MarkerType, type Edge, type Node } from '@xyflow/react';
import type { CommitGraph, CommitNode } from '../bridge/records';
import { numberVersions, recordIndex, versionLabel } from '../versions/numbering';

export const NODE_WIDTH = 190;
export const NODE_HEIGHT = 72;
export const HORIZONTAL_GAP = 40;
export const SLOT_PITCH = 230;
export const LAYER_PITCH = 152;

/** Id of the node that stands for the unsaved changes; never a version id. */
export const WORKING_NODE_ID = '__working__';

const EDGE_COLOUR = '#2a2e3f';
const WORKING_COLOUR = 'var(--color-red)';
// Shared by every version edge: the canvas only reads them.
const EDGE_STYLE = { stroke: EDGE_COLOUR, strokeWidth: 1.5 };
const EDGE_MARKER = { type: MarkerType.ArrowClosed, color: EDGE_COLOUR };

export interface VersionNodeData extends Record<string, unknown> {
  version_label: string;
  message: string;
  timestamp: number;
  is_current: boolean;
  is_branch_point: boolean;
  is_merge: boolean;
  child_count: number;
  selected: boolean;
  isCompareSource: boolean;
  is_disabled: boolean;
  added_count: number;
  modified_count: number;
  deleted_count: number;
  change_count: number;
}

export interface WorkingNodeData extends Record<string, unknown> {
  changeCount: number;
}

export type VersionFlowNode = Node<VersionNodeData, 'commit'>;
export type WorkingFlowNode = Node<WorkingNodeData, 'working'>;
export type TreeFlowNode = VersionFlowNode | WorkingFlowNode;

export interface TreeLayout {
  nodes: TreeFlowNode[];
  edges: Edge[];
}

export interface Point {
  x: number;
  y: number;
}

/**
 * Where the unsaved-changes node goes: straight below the current version, one row further
 * down for as long as a version card would overlap it.
 */
export function placeWorkingNode(current: Point, taken: readonly Point[]): Point {
  const x = current.x;
  let y = current.y + LAYER_PITCH;
  // Taken positions by height: each candidate row only looks at the cards near its own
  // height, and the candidates move down by more than a card's height, so every card is
  // looked at no more than once.
  const byY = [...taken].sort((a, b) => a.y - b.y);
  const overlaps = () => {
    let lo = 0;
    let hi = byY.length;
    const from = y - NODE_HEIGHT - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (byY[mid]!.y < from) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    for (let i = lo; i < byY.length && byY[i]!.y <= y + NODE_HEIGHT + 1; i++) {
      const p = byY[i]!;
      if (Math.abs(x - p.x) < NODE_WIDTH && Math.abs(y - p.y) < NODE_HEIGHT) {
        return true;
      }
    }
    return false;
  };
  while (overlaps()) {
    y += LAYER_PITCH;
  }
  return { x, y };
}

/**
 * Depth of every drawable version, and the order in which repeated passes over the record
 * would give it: the anchor first, then pass by pass, each pass in record order, a version
 * getting its depth in the first pass in which all its parents already have one. A version
 * whose parent is missing from the graph, and everything below it, gets none.
 *
 * Instead of making the passes, each version's pass is derived from its parents': a parent
 * placed earlier in the record is already placed when the pass reaches the child, so the
 * child can join the parent's pass; a parent later in the record is placed after the child
 * was visited, so the child waits one pass more.
 */
function assignDepths(
  nodes: readonly CommitNode[],
  index: ReadonlyMap<string, number>,
  anchorAt: number,
): { depth: Float64Array; order: number[] } {
  const count = nodes.length;
  const pass = new Float64Array(count);
  const depthOf = new Float64Array(count);
  const waiting = new Int32Array(count);
  const dependents: number[][] = Array.from({ length: count }, () => []);
  const queue: number[] = [];
  for (let i = 0; i < count; i++) {
    const n = nodes[i]!;
    if (index.get(n.hash) !== i) {
      waiting[i] = -1; // a repeated id: the first entry stands for it
      continue;
    }
    if (i === anchorAt) {
      queue.push(i);
      continue;
    }
    const parents = new Set(n.parents);
    let blocked = false;
    for (const p of parents) {
      const j = index.get(p);
      if (j === undefined) {
        blocked = true;
        break;
      }
    }
    if (blocked) {
      waiting[i] = -1;
      continue;
    }
    waiting[i] = parents.size;
    for (const p of parents) {
      dependents[index.get(p)!]!.push(i);
    }
    pass[i] = 1;
    if (parents.size === 0) {
      queue.push(i);
    }
  }
  const placed: number[] = [];
  for (let head = 0; head < queue.length; head++) {
    const i = queue[head]!;
    placed.push(i);
    for (const k of dependents[i]!) {
      if (waiting[k]! <= 0) {
        continue;
      }
      const joins = i < k ? pass[i]! : pass[i]! + 1;
      if (joins > pass[k]!) {
        pass[k] = joins;
      }
      if (depthOf[i]! + 1 > depthOf[k]!) {
        depthOf[k] = depthOf[i]! + 1;
      }
      waiting[k] = waiting[k]! - 1;
      if (waiting[k] === 0) {
        queue.push(k);
      }
    }
  }
  placed.sort((a, b) => pass[a]! - pass[b]! || a - b);
  return { depth: depthOf, order: placed };
}

/**
 * Positions for the version tree: rows by depth, each centred on x = 0, one card per version
 * that can be reached from the first root, plus the unsaved-changes node below the current
 * version when there are changes. Null when nothing can be drawn.
 */
export function layoutVersionGraph(
  graph: CommitGraph | null | undefined,
  selected: string | null,
  compareSource: string | null,
  changeCount: number,
): TreeLayout | null {
  if (!graph || graph.nodes.length === 0) {
    return null;
  }
  const numbers = numberVersions(graph);
  const all = graph.nodes;
  const anchorAt = all.findIndex((n) => n.parents.length === 0);
  if (anchorAt < 0) {
    return null;
  }
  const index = recordIndex(all);
  const { depth, order } = assignDepths(all, index, anchorAt);

  // Rows by depth, each in the order its versions got their depth.
  const rowLength: number[] = [];
  const slot = new Int32Array(all.length);
  for (const i of order) {
    const d = depth[i]!;
    slot[i] = rowLength[d] ?? 0;
    rowLength[d] = slot[i]! + 1;
  }
  const position: (Point | undefined)[] = new Array(all.length);
  for (const i of order) {
    const d = depth[i]!;
    const k = rowLength[d]!;
    const left = -(k * NODE_WIDTH + (k - 1) * HORIZONTAL_GAP) / 2;
    position[i] = { x: left + slot[i]! * SLOT_PITCH, y: d * LAYER_PITCH };
  }
  const drawn = (id: string) => {
    const i = index.get(id);
    return i !== undefined && position[i] !== undefined;
  };

  const nodes: TreeFlowNode[] = [];
  for (let i = 0; i < all.length; i++) {
    const n = all[i]!;
    const at = position[index.get(n.hash)!];
    if (!at) {
      continue;
    }
    nodes.push({
      id: n.hash,
      type: 'commit',
      position: at,
      data: {
        version_label: versionLabel(numbers.get(n.hash)),
        message: n.message,
        timestamp: n.timestamp,
        is_current: n.is_current,
        is_branch_point: n.children.length > 1,
        is_merge: n.parents.length > 1,
        child_count: n.children.length,
        selected: n.hash === selected,
        isCompareSource: n.hash === compareSource,
        is_disabled: n.is_disabled,
        added_count: n.added_count,
        modified_count: n.modified_count,
        deleted_count: n.deleted_count,
        change_count: n.change_count,
      },
    });
  }

  const edges: Edge[] = [];
  for (let i = 0; i < all.length; i++) {
    const n = all[i]!;
    if (!position[index.get(n.hash)!]) {
      continue;
    }
    for (const child of n.children) {
      if (!drawn(child)) {
        continue;
      }
      edges.push({
        id: `${n.hash}-${child}`,
        source: n.hash,
        target: child,
        type: 'smoothstep',
        animated: false,
        style: EDGE_STYLE,
        markerEnd: EDGE_MARKER,
      });
    }
  }

  const currentAt = graph.current_hash ? index.get(graph.current_hash) : undefined;
  const current = currentAt === undefined ? undefined : position[currentAt];
  if (changeCount > 0 && current) {
    const taken = nodes.map((n) => n.position);
    nodes.push({
      id: WORKING_NODE_ID,
      type: 'working',
      position: placeWorkingNode(current, taken),
      data: { changeCount },
    });
    edges.push({
      id: `${graph.current_hash}-${WORKING_NODE_ID}`,
      source: graph.current_hash,
      target: WORKING_NODE_ID,
      type: 'smoothstep',
      animated: true,
      style: { stroke: WORKING_COLOUR, strokeWidth: 1.5, strokeDasharray: '5 4' },
      markerEnd: { type: MarkerType.ArrowClosed, color: WORKING_COLOUR },
    });
  }
  return { nodes, edges };
}
