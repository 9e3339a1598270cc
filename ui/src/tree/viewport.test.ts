import { describe, expect, it } from 'vitest';
import { boundsOf, entirelyOutside, fitViewport, revealViewport, sameViewport, type Rect } from './viewport';

const canvas = { width: 736, height: 400 };
const card = (x: number, y: number): Rect => ({ x, y, width: 170, height: 98 });
/** A straight line of `rows` versions as the layout places them. */
const line = (rows: number) => Array.from({ length: rows }, (_, i) => card(-95, i * 152));
const screen = (r: Rect, v: { x: number; y: number; zoom: number }) => ({
  left: r.x * v.zoom + v.x,
  top: r.y * v.zoom + v.y,
  right: (r.x + r.width) * v.zoom + v.x,
  bottom: (r.y + r.height) * v.zoom + v.y,
});
const inside = (r: Rect, v: { x: number; y: number; zoom: number }) => {
  const s = screen(r, v);
  return s.left >= 0 && s.top >= 0 && s.right <= canvas.width && s.bottom <= canvas.height;
};

describe('fit', () => {
  it.each([
    // rows, expected zoom: a short line is shown whole with room around it; a line that would
    // need less than the smallest zoom is not squeezed, the current version is shown at zoom 1.
    [1, 2],
    [3, 400 / (402 * 1.3)],
    [4, 400 / (554 * 1.3)],
    [5, 1],
    [3000, 1],
  ])('%i rows: zoom %f', (rows, zoom) => {
    const cards = line(rows);
    const current = cards[rows - 1]!;
    const v = fitViewport(boundsOf(cards)!, current, canvas);
    expect(v.zoom).toBeCloseTo(zoom, 6);
    if (zoom === 1 && rows > 1) {
      const s = screen(current, v);
      expect((s.left + s.right) / 2).toBeCloseTo(canvas.width / 2, 6);
      expect((s.top + s.bottom) / 2).toBeCloseTo(canvas.height / 2, 6);
    } else {
      for (const c of cards) {
        expect(inside(c, v)).toBe(true);
      }
    }
  });

  it('with no current version, a line too long is fitted at the smallest zoom around its middle', () => {
    const cards = line(40);
    const v = fitViewport(boundsOf(cards)!, null, canvas);
    expect(v.zoom).toBe(0.5);
    const b = screen(boundsOf(cards)!, v);
    expect((b.top + b.bottom) / 2).toBeCloseTo(canvas.height / 2, 6);
  });

  it('keeps room around the cards: the last card of a fitted line does not touch the edge', () => {
    const cards = line(4);
    const v = fitViewport(boundsOf(cards)!, cards[3]!, canvas);
    expect(screen(cards[3]!, v).bottom).toBeLessThan(canvas.height - 20);
    expect(screen(cards[0]!, v).top).toBeGreaterThan(20);
  });
});

describe('reveal', () => {
  const view = { x: 368, y: 200, zoom: 1 };
  it.each([
    ['below the view', card(-95, 608), { x: 368, y: 200 - (608 + 98 + 216 - 400) }],
    ['above the view', card(-95, -456), { x: 368, y: 16 + 456 }],
    ['right of the view', card(600, 0), { x: 736 - 16 - 770, y: 200 }],
    ['left of the view', card(-700, 0), { x: 16 + 700, y: 200 }],
  ])('a card %s: the smallest pan that shows it whole, at the same zoom', (_where, target, expected) => {
    const next = revealViewport(view, canvas, [target])!;
    expect(next).toEqual({ ...expected, zoom: 1 });
    expect(inside(target, next)).toBe(true);
  });

  it('a card still in view, even in part, is left where it is', () => {
    expect(revealViewport(view, canvas, [card(-95, 150)])).toBeNull();
    expect(revealViewport(view, canvas, [card(-95, 0)])).toBeNull();
  });

  it('only the targets out of view count; when they cannot all be shown the first one is', () => {
    const near = card(-95, 0);
    const far = card(-95, 1000);
    expect(revealViewport(view, canvas, [near, far])).toEqual(revealViewport(view, canvas, [far]));
    const up = card(-95, -800);
    const next = revealViewport(view, canvas, [up, far])!;
    expect(inside(up, next)).toBe(true);
    expect(inside(far, next)).toBe(false);
  });

  it('two targets out of view that fit together are shown together', () => {
    const a = card(-95, 456);
    const b = card(-95, 608);
    const next = revealViewport(view, canvas, [a, b])!;
    expect(inside(a, next) && inside(b, next)).toBe(true);
  });

  it('works at any zoom and does not change it', () => {
    const zoomed = { x: 368, y: 200, zoom: 0.5 };
    const target = card(-95, 1200);
    expect(entirelyOutside(target, zoomed, canvas)).toBe(true);
    const next = revealViewport(zoomed, canvas, [target])!;
    expect(next.zoom).toBe(0.5);
    expect(inside(target, next)).toBe(true);
  });
});

it('viewports equal up to rounding', () => {
  expect(sameViewport({ x: 1, y: 2, zoom: 1 }, { x: 1.2, y: 1.9, zoom: 1.00001 })).toBe(true);
  expect(sameViewport({ x: 1, y: 2, zoom: 1 }, { x: 3, y: 2, zoom: 1 })).toBe(false);
  expect(sameViewport({ x: 1, y: 2, zoom: 1 }, { x: 1, y: 2, zoom: 1.2 })).toBe(false);
});
