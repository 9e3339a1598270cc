import { Position, type Edge } from '@xyflow/react';
import { NODE_HEIGHT, NODE_WIDTH, WORKING_NODE_ID, type TreeFlowNode, type TreeLayout } from './layout';

export interface Measured {
  width?: number;
  height?: number;
}

const HANDLE_SIZE = 6;

function sameExcept(a: Record<string, unknown>, b: Record<string, unknown>, skip1: string, skip2: string): boolean {
  const keys = Object.keys(b);
  if (keys.length !== Object.keys(a).length) {
    return false;
  }
  for (const k of keys) {
    if (k !== skip1 && k !== skip2 && a[k] !== b[k]) {
      return false;
    }
  }
  return true;
}

/**
 * Where the canvas may assume a card's two handles before the card has ever been drawn: the
 * canvas draws only the cards in view, and an arrow to a card outside it still needs its ends.
 * Once a card is drawn its real handles replace these.
 */
function handlesFor(size: Measured | undefined): TreeFlowNode['handles'] {
  const width = size?.width ?? NODE_WIDTH;
  const height = size?.height ?? NODE_HEIGHT;
  const x = width / 2 - HANDLE_SIZE / 2;
  return [
    { type: 'target', position: Position.Top, x, y: -HANDLE_SIZE / 2, width: HANDLE_SIZE, height: HANDLE_SIZE },
    { type: 'source', position: Position.Bottom, x, y: height - HANDLE_SIZE / 2, width: HANDLE_SIZE, height: HANDLE_SIZE },
  ];
}

/**
 * The canvas's nodes: the layout's, with the selection, the compare source and the change
 * count written in. A node whose position and data are what the canvas already holds is
 * handed back as the very same object, so the canvas skips it and its card is not drawn
 * again; a click therefore renews just the two cards whose look changes. A renewed node keeps
 * the size the canvas measured for it, so it is not hidden for a frame to be measured anew.
 */
export function canvasNodes(
  layout: TreeLayout | null,
  selected: string | null,
  compareSource: string | null,
  changeCount: number,
  previous: { get(id: string): TreeFlowNode | undefined },
  measuredOf: (id: string) => Measured | undefined,
): TreeFlowNode[] {
  if (!layout) {
    return [];
  }
  const out: TreeFlowNode[] = new Array(layout.nodes.length);
  for (let i = 0; i < layout.nodes.length; i++) {
    const n = layout.nodes[i]!;
    const isSelected = n.id === selected;
    const isSource = n.id === compareSource;
    const before = previous.get(n.id);
    if (before && before.type === n.type && before.position.x === n.position.x && before.position.y === n.position.y) {
      // Compared field by field so that an unchanged card costs no allocation.
      const same =
        n.type === 'commit'
          ? before.data.selected === isSelected &&
            before.data.isCompareSource === isSource &&
            sameExcept(before.data, n.data, 'selected', 'isCompareSource')
          : before.data.changeCount === changeCount;
      if (same) {
        out[i] = before;
        continue;
      }
    }
    const data =
      n.type === 'commit' ? { ...n.data, selected: isSelected, isCompareSource: isSource } : { changeCount };
    const size = measuredOf(n.id);
    const measured = size && size.width && size.height ? { width: size.width, height: size.height } : undefined;
    out[i] = {
      ...n,
      data,
      // The canvas draws only the cards in view, so most are never measured: it takes this
      // size for them when it fits the view, and the handles for the arrows that reach them.
      initialWidth: NODE_WIDTH,
      initialHeight: NODE_HEIGHT,
      handles: handlesFor(measured),
      ...(measured ? { measured } : {}),
    } as TreeFlowNode;
  }
  return out;
}

/** The layout's edges, each the same object as before when the canvas already holds it. */
export function canvasEdges(layout: TreeLayout | null, previous: ReadonlyMap<string, Edge>): Edge[] {
  if (!layout) {
    return [];
  }
  return layout.edges.map((e) => previous.get(e.id) ?? e);
}

/**
 * The canvas's nodes across renders: a new layout goes through `canvasNodes` once; a new
 * selection, compare source or change count on the same layout renews only the cards whose
 * marks differ, without a pass over all of them.
 */
export class CanvasNodeKeeper {
  private layout: TreeLayout | null = null;
  private out: TreeFlowNode[] = [];
  private at = new Map<string, number>();
  private selected: string | null = null;
  private compareSource: string | null = null;
  private changeCount = 0;

  nodes(
    layout: TreeLayout | null,
    selected: string | null,
    compareSource: string | null,
    changeCount: number,
    measuredOf: (id: string) => Measured | undefined,
  ): TreeFlowNode[] {
    if (layout !== this.layout || !layout) {
      const before = { get: (id: string) => {
        const i = this.at.get(id);
        return i === undefined ? undefined : this.out[i];
      } };
      this.out = canvasNodes(layout, selected, compareSource, changeCount, before, measuredOf);
      this.at = new Map(this.out.map((n, i) => [n.id, i]));
    } else {
      const ids = new Set([this.selected, selected, this.compareSource, compareSource]);
      if (changeCount !== this.changeCount) {
        ids.add(WORKING_NODE_ID);
      }
      const touched: number[] = [];
      for (const id of ids) {
        const i = id === null ? undefined : this.at.get(id);
        if (i !== undefined) {
          touched.push(i);
        }
      }
      if (touched.length > 0) {
        const partial: TreeLayout = { nodes: touched.map((i) => layout.nodes[i]!), edges: [] };
        const renewed = canvasNodes(partial, selected, compareSource, changeCount, { get: (id) => this.out[this.at.get(id)!] }, measuredOf);
        const out = this.out.slice();
        touched.forEach((i, k) => {
          out[i] = renewed[k]!;
        });
        if (renewed.some((n, k) => n !== this.out[touched[k]!])) {
          this.out = out;
        }
      }
    }
    this.layout = layout;
    this.selected = selected;
    this.compareSource = compareSource;
    this.changeCount = changeCount;
    return this.out;
  }
}
