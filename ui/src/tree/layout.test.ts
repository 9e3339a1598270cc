import { beforeEach, describe, expect, it } from 'vitest';
import type { CommitNode } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { graph, node } from '../test/fixtures';
import { layoutVersionGraph, placeWorkingNode, WORKING_NODE_ID } from './layout';

beforeEach(() => setLanguage('en-US'));

/** A graph from "id<-parent,parent" specs; children are derived, timestamps follow the list. */
function history(specs: string[], current = '', times?: number[]) {
  const parsed = specs.map((s) => {
    const [id, parents] = s.split('<-');
    return { id: id!, parents: parents ? parents.split(',') : [] };
  });
  const nodes: CommitNode[] = parsed.map((p, i) =>
    node(p.id, times?.[i] ?? i + 1, p.parents, [], { is_current: p.id === current }),
  );
  for (const n of nodes) {
    for (const p of n.parents) {
      nodes.find((m) => m.hash === p)?.children.push(n.hash);
    }
  }
  nodes.sort((a, b) => a.timestamp - b.timestamp || (a.hash < b.hash ? -1 : 1));
  return graph(nodes, current);
}

const positions = (g: ReturnType<typeof history>, changes = 0) => {
  const layout = layoutVersionGraph(g, null, null, changes);
  return layout ? Object.fromEntries(layout.nodes.map((n) => [n.id, [n.position.x, n.position.y]])) : null;
};

const DIAMOND = ['R', 'S<-R', 'T<-R', 'M<-S,T'];
const LINEAR = ['a', 'b<-a', 'c<-b', 'd<-c', 'e<-d'];

describe('graph layout', () => {
  it.each([
    ['no graph', null, null],
    ['no versions', graph([]), null],
    ['one version', history(['a']), { a: [-95, 0] }],
    ['a linear history', history(LINEAR), { a: [-95, 0], b: [-95, 152], c: [-95, 304], d: [-95, 456], e: [-95, 608] }],
    ['branch and merge', history(DIAMOND), { R: [-95, 0], S: [-210, 152], T: [20, 152], M: [-95, 304] }],
    ['a row of three', history(['r', 'x<-r', 'y<-r', 'z<-r']), { r: [-95, 0], x: [-325, 152], y: [-95, 152], z: [135, 152] }],
    ['two roots, older left', history(['p', 'q']), { p: [-210, 0], q: [20, 0] }],
    ['a missing parent hides the version and its descendants', history(['a', 'b<-gone', 'c<-b']), { a: [-95, 0] }],
    ['no root at all', history(['b<-gone', 'c<-b']), null],
    [
      'a child older than its parent lands right of its row, placed in a later pass',
      history(['r', 'a<-r', 'late<-a', 'd<-r', 'e<-d'], '', [1, 3, 2, 4, 5]),
      { r: [-95, 0], a: [-210, 152], d: [20, 152], e: [-210, 304], late: [20, 304] },
    ],
  ])('%s', (_what, g, expected) => {
    expect(positions(g as ReturnType<typeof history>)).toEqual(expected);
  });

  it('labels nodes with their numbers and draws one edge per child, parent to child', () => {
    const layout = layoutVersionGraph(history(DIAMOND, 'M'), 'S', 'T', 0)!;
    expect(layout.nodes.map((n) => [n.id, n.data.version_label])).toEqual([
      ['R', 'Version 1'],
      ['S', 'Version 2'],
      ['T', 'Version 3'],
      ['M', 'Version 4'],
    ]);
    expect(layout.edges.map((e) => e.id)).toEqual(['R-S', 'R-T', 'S-M', 'T-M']);
    expect(layout.edges[0]).toMatchObject({ source: 'R', target: 'S', type: 'smoothstep', animated: false });
    const data = Object.fromEntries(layout.nodes.map((n) => [n.id, n.data]));
    expect(data.R).toMatchObject({ is_branch_point: true, child_count: 2, is_merge: false });
    expect(data.M).toMatchObject({ is_merge: true, is_current: true });
    expect(data.S).toMatchObject({ selected: true, isCompareSource: false });
    expect(data.T).toMatchObject({ selected: false, isCompareSource: true });
  });

  it('drops edges to versions that are not drawn', () => {
    const g = history(['a', 'b<-a,gone']);
    expect(layoutVersionGraph(g, null, null, 0)!.edges).toEqual([]);
  });

  it.each([
    ['linear, version 3 current', LINEAR, 'c', 2, [-95, 760]],
    ['diamond, S current', DIAMOND, 'S', 1, [-210, 456]],
    ['diamond, M current', DIAMOND, 'M', 1, [-95, 456]],
    ['no changes', DIAMOND, 'M', 0, null],
    ['no current version', DIAMOND, '', 3, null],
    ['a current version that is not drawn', ['a', 'b<-gone'], 'b', 3, null],
  ])('working node: %s', (_what, specs, current, changes, at) => {
    const layout = layoutVersionGraph(history(specs, current), null, null, changes)!;
    const working = layout.nodes.find((n) => n.id === WORKING_NODE_ID);
    const edge = layout.edges.find((e) => e.target === WORKING_NODE_ID);
    if (at === null) {
      expect(working).toBeUndefined();
      expect(edge).toBeUndefined();
      return;
    }
    expect([working!.position.x, working!.position.y]).toEqual(at);
    expect(working!.data).toEqual({ changeCount: changes });
    expect(layout.nodes.at(-1)!.id).toBe(WORKING_NODE_ID);
    expect(edge).toMatchObject({ id: `${current}-${WORKING_NODE_ID}`, source: current, animated: true });
  });

  it.each([
    ['free below', { x: 0, y: 0 }, [{ x: 0, y: 0 }], { x: 0, y: 152 }],
    ['189 px apart still overlaps', { x: 0, y: 0 }, [{ x: 189, y: 152 }], { x: 0, y: 304 }],
    ['190 px apart is free', { x: 0, y: 0 }, [{ x: 190, y: 152 }], { x: 0, y: 152 }],
  ])('placeWorkingNode: %s', (_what, current, taken, expected) => {
    expect(placeWorkingNode(current, taken)).toEqual(expected);
  });
});
