import { beforeEach, describe, expect, it } from 'vitest';
import type { CommitGraph, CommitNode } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { graph, node } from '../test/fixtures';
import { computeVersionNumbers } from '../versions/numbering';
import { layoutVersionGraph, placeWorkingNode, type Point } from './layout';

// The numbering and layout written out step by step, the slow and obvious way, as the
// reference the fast functions must match on every history.

function byKey(a: CommitNode, b: CommitNode): number {
  if (a.timestamp !== b.timestamp) {
    return a.timestamp - b.timestamp;
  }
  return a.hash < b.hash ? -1 : a.hash > b.hash ? 1 : 0;
}

function slowNumbers(g: CommitGraph): Map<string, number> {
  const numbers = new Map<string, number>();
  const inRecord = (id: string) => g.nodes.some((n) => n.hash === id);
  const pending = new Map<string, number>();
  for (const n of g.nodes) {
    pending.set(n.hash, n.parents.filter(inRecord).length);
  }
  const ready = g.nodes.filter((n) => pending.get(n.hash) === 0);
  while (ready.length > 0) {
    ready.sort(byKey);
    const v = ready.shift()!;
    if (numbers.has(v.hash)) {
      continue;
    }
    numbers.set(v.hash, numbers.size + 1);
    const children = v.children.map((id) => g.nodes.find((n) => n.hash === id)).filter((c): c is CommitNode => !!c);
    children.sort(byKey);
    for (const c of children) {
      pending.set(c.hash, pending.get(c.hash)! - 1);
      if (pending.get(c.hash) === 0) {
        ready.push(c);
      }
    }
  }
  for (const n of [...g.nodes].sort(byKey)) {
    if (!numbers.has(n.hash)) {
      numbers.set(n.hash, numbers.size + 1);
    }
  }
  return numbers;
}

function slowWorking(current: Point, taken: Point[]): Point {
  let y = current.y + 152;
  while (taken.some((p) => Math.abs(current.x - p.x) < 190 && Math.abs(y - p.y) < 72)) {
    y += 152;
  }
  return { x: current.x, y };
}

function slowLayout(g: CommitGraph, changeCount: number) {
  if (g.nodes.length === 0) {
    return null;
  }
  const numbers = slowNumbers(g);
  const anchor = g.nodes.find((n) => n.parents.length === 0);
  if (!anchor) {
    return null;
  }
  const depth = new Map<string, number>([[anchor.hash, 0]]);
  const order = [anchor.hash];
  for (let gave = true; gave; ) {
    gave = false;
    for (const v of g.nodes) {
      if (depth.has(v.hash)) {
        continue;
      }
      if (v.parents.length === 0) {
        depth.set(v.hash, 0);
      } else if (v.parents.every((p) => depth.has(p))) {
        depth.set(v.hash, 1 + Math.max(...v.parents.map((p) => depth.get(p)!)));
      } else {
        continue;
      }
      order.push(v.hash);
      gave = true;
    }
  }
  const position = new Map<string, Point>();
  const maxDepth = Math.max(...depth.values());
  for (let d = 0; d <= maxDepth; d++) {
    const row = order.filter((id) => depth.get(id) === d);
    const left = -(row.length * 190 + (row.length - 1) * 40) / 2;
    row.forEach((id, i) => position.set(id, { x: left + i * 230, y: d * 152 }));
  }
  const nodes = g.nodes
    .filter((v) => position.has(v.hash))
    .map((v) => ({ id: v.hash, position: position.get(v.hash)!, label: `Version ${numbers.get(v.hash)}` }));
  const edges: string[] = [];
  for (const v of g.nodes) {
    for (const c of v.children) {
      if (position.has(v.hash) && position.has(c)) {
        edges.push(`${v.hash}-${c}`);
      }
    }
  }
  let working: Point | null = null;
  if (changeCount > 0 && g.current_hash && position.has(g.current_hash)) {
    working = slowWorking(position.get(g.current_hash)!, nodes.map((n) => n.position));
    edges.push(`${g.current_hash}-__working__`);
  }
  return { numbers, nodes, edges, working };
}

/** A small deterministic generator, so that a failing history can be replayed from its seed. */
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomHistory(seed: number): { g: CommitGraph; changes: number } {
  const r = rng(seed);
  const pick = <T,>(xs: T[]) => xs[Math.floor(r() * xs.length)]!;
  const size = 1 + Math.floor(r() * (seed % 5 === 0 ? 120 : 30));
  const backwards = r() < 0.3;
  const nodes: CommitNode[] = [];
  let clock = 1000;
  for (let i = 0; i < size; i++) {
    const id = `${Math.floor(r() * 0xffffff).toString(16)}${i}`;
    const roll = r();
    let parents: string[] = [];
    if (i > 0 && roll > 0.08) {
      parents = [pick(nodes).hash];
      if (roll > 0.8 && nodes.length > 1) {
        const other = pick(nodes).hash;
        if (other !== parents[0]) {
          parents.push(other);
        }
      }
      if (r() < 0.03) {
        parents.push('gone');
      }
    }
    // Clocks run forward, sometimes stand still, and in some histories jump back.
    const step = r();
    clock += step < 0.2 ? 0 : backwards && step < 0.5 ? -Math.floor(r() * 50) : Math.floor(r() * 20);
    nodes.push(node(id, clock, parents));
  }
  for (const n of nodes) {
    for (const p of n.parents) {
      nodes.find((m) => m.hash === p)?.children.push(n.hash);
    }
  }
  for (const n of nodes) {
    n.children.sort(() => r() - 0.5);
    if (r() < 0.01 && nodes.length > 2) {
      n.children.push(pick(nodes).hash); // a contradictory record
    }
  }
  nodes.sort(byKey);
  const current = r() < 0.8 ? pick(nodes).hash : '';
  for (const n of nodes) {
    n.is_current = n.hash === current;
  }
  return { g: graph(nodes, current), changes: r() < 0.5 ? 0 : 1 + Math.floor(r() * 5) };
}

beforeEach(() => setLanguage('en-US'));

describe('fast numbering and layout agree with the step-by-step reference', () => {
  it('on 400 random histories', () => {
    for (let seed = 1; seed <= 400; seed++) {
      const { g, changes } = randomHistory(seed);
      const want = slowLayout(g, changes);
      expect(Object.fromEntries(computeVersionNumbers(g.nodes)), `numbers, seed ${seed}`).toEqual(
        Object.fromEntries(slowNumbers(g)),
      );
      const got = layoutVersionGraph(g, null, null, changes);
      if (want === null) {
        expect(got, `seed ${seed}`).toBeNull();
        continue;
      }
      const versions = got!.nodes.filter((n) => n.type === 'commit');
      expect(
        versions.map((n) => ({ id: n.id, position: n.position, label: n.data.version_label })),
        `nodes, seed ${seed}`,
      ).toEqual(want.nodes);
      expect(got!.edges.map((e) => e.id), `edges, seed ${seed}`).toEqual(want.edges);
      const working = got!.nodes.find((n) => n.type === 'working');
      expect(working ? working.position : null, `working node, seed ${seed}`).toEqual(want.working);
    }
  });

  it('places the working node as the plain search does, wherever the taken cards lie', () => {
    const r = rng(7);
    for (let round = 0; round < 300; round++) {
      const taken = Array.from({ length: Math.floor(r() * 40) }, () => ({
        x: Math.floor(r() * 800) - 400,
        y: Math.floor(r() * 12) * (r() < 0.8 ? 152 : 37),
      }));
      const current = { x: Math.floor(r() * 600) - 300, y: Math.floor(r() * 4) * 152 };
      expect(placeWorkingNode(current, taken), `round ${round}`).toEqual(slowWorking(current, taken));
    }
  });
});
