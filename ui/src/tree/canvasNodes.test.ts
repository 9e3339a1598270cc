import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { graph, node } from '../test/fixtures';
import { canvasEdges, CanvasNodeKeeper, canvasNodes } from './canvasNodes';
import { layoutVersionGraph, WORKING_NODE_ID, type TreeFlowNode } from './layout';

beforeEach(() => setLanguage('en-US'));

const linear = (n: number, current: string) => {
  const ids = Array.from({ length: n }, (_, i) => `v${i}`);
  return graph(
    ids.map((id, i) => node(id, i + 1, i > 0 ? [ids[i - 1]!] : [], i + 1 < n ? [ids[i + 1]!] : [], { is_current: id === current })),
    current,
  );
};
const held = (nodes: TreeFlowNode[]) => new Map(nodes.map((n) => [n.id, n]));
const renewed = (before: TreeFlowNode[], after: TreeFlowNode[]) => {
  const old = held(before);
  return after.filter((n) => old.get(n.id) !== n).map((n) => n.id);
};
const none = () => undefined;

describe('canvas nodes', () => {
  // Made inside each test: the labels follow the language set before it.
  const dirtyLayout = () => layoutVersionGraph(linear(6, 'v5'), null, null, 1);

  it('a click renews only the card that loses and the card that gains the selection', () => {
    const layout = dirtyLayout();
    const first = canvasNodes(layout, 'v1', null, 3, new Map(), none);
    const second = canvasNodes(layout, 'v4', null, 3, held(first), none);
    expect(renewed(first, second)).toEqual(['v1', 'v4']);
    expect(second.find((n) => n.id === 'v4')!.data).toMatchObject({ selected: true });
  });

  it('a new change count renews only the unsaved-changes card', () => {
    const layout = dirtyLayout();
    const first = canvasNodes(layout, null, 'v2', 3, new Map(), none);
    const second = canvasNodes(layout, null, 'v2', 4, held(first), none);
    expect(renewed(first, second)).toEqual([WORKING_NODE_ID]);
  });

  it('a relayout for a new version keeps the cards that did not change, with their measured size', () => {
    const layout = layoutVersionGraph(linear(6, 'v5'), null, null, 0);
    const first = canvasNodes(layout, null, null, 0, new Map(), none);
    const next = linear(7, 'v6');
    const second = canvasNodes(layoutVersionGraph(next, null, null, 0), null, null, 0, held(first), () => ({ width: 200, height: 80 }));
    // v5 is no longer current and v6 is new; the others are handed back untouched.
    expect(renewed(first, second)).toEqual(['v5', 'v6']);
    expect(second.find((n) => n.id === 'v5')!.measured).toEqual({ width: 200, height: 80 });
    const edgesBefore = canvasEdges(layout, new Map());
    const edgesAfter = canvasEdges(layoutVersionGraph(next, null, null, 0), new Map(edgesBefore.map((e) => [e.id, e])));
    expect(edgesAfter.filter((e) => !edgesBefore.includes(e)).map((e) => e.id)).toEqual(['v5-v6']);
  });

  it('the keeper renews on the same layout only the cards whose marks changed', () => {
    const keeper = new CanvasNodeKeeper();
    const layout = dirtyLayout();
    const first = keeper.nodes(layout, 'v1', null, 3, none);
    expect(keeper.nodes(layout, 'v1', null, 3, none)).toBe(first);
    const clicked = keeper.nodes(layout, 'v4', 'v2', 3, none);
    expect(renewed(first, clicked)).toEqual(['v1', 'v2', 'v4']);
    const counted = keeper.nodes(layout, 'v4', 'v2', 4, none);
    expect(renewed(clicked, counted)).toEqual([WORKING_NODE_ID]);
    expect(counted).toEqual(canvasNodes(layout, 'v4', 'v2', 4, new Map(), none));
  });
});
