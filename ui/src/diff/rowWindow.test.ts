// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { covers, RowHeights, rowsForBand, wrappedLines } from './rowWindow';

/** Heights by a plain running sum, the oracle for the tree. */
function starts(heights: number[]): number[] {
  const out = [0];
  for (const h of heights) {
    out.push(out[out.length - 1]! + h);
  }
  return out;
}

describe('RowHeights', () => {
  it('gives each row its start, the total and the row at an offset, also after rows are measured', () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const own = Array.from({ length: 1000 }, () => 20 * (1 + (next() % 3)));
    const heights = new RowHeights(own.length, (i) => own[i]!);
    for (let round = 0; round < 200; round++) {
      const i = next() % own.length;
      const h = 20 + (next() % 200);
      expect(heights.set(i, h)).toBe(h - own[i]!);
      own[i] = h;
    }
    const sums = starts(own);
    for (let i = 0; i <= own.length; i++) {
      expect(heights.start(i)).toBe(sums[i]);
    }
    expect(heights.total()).toBe(sums[own.length]);
    for (let i = 0; i < own.length; i++) {
      expect(heights.indexAt(sums[i]!)).toBe(i);
      expect(heights.indexAt(sums[i + 1]! - 1)).toBe(i);
    }
    expect(heights.indexAt(-5)).toBe(0);
    expect(heights.indexAt(sums[own.length]! + 100)).toBe(own.length - 1);
  });

  it('of an empty list has no height', () => {
    const heights = new RowHeights(0, () => 20);
    expect(heights.total()).toBe(0);
    expect(rowsForBand(heights, 0, 500, 100)).toEqual({ first: 0, last: 0 });
  });
});

describe('rowsForBand', () => {
  // 100,000 rows of 24 px, one fold row of 24 px, and a wrapped row of 3 lines at 50,000.
  const heights = new RowHeights(100_000, (i) => (i === 50_000 ? 72 : 24));

  it.each([
    ['the top', 0, 800, { first: 0, last: 59 }],
    ['the middle', 24 * 40_000, 24 * 40_000 + 800, { first: 39_975, last: 40_059 }],
    ['past the wrapped row, which moves every row after it by 48 px', 24 * 60_000 + 48, 24 * 60_000 + 48 + 800, { first: 59_975, last: 60_059 }],
    ['the end', 24 * 100_000 + 48 - 800, 24 * 100_000 + 48, { first: 99_941, last: 100_000 }],
  ])('at %s draws the visible rows and 600 px on either side', (_name, top, bottom, expected) => {
    expect(rowsForBand(heights, top, bottom, 600)).toEqual(expected);
  });

  it('draws the same few rows however far the list scrolls', () => {
    for (let top = 0; top < heights.total(); top += 97_531) {
      const r = rowsForBand(heights, top, top + 800, 600);
      expect(r.last - r.first).toBeLessThanOrEqual(2000 / 24 + 2);
    }
  });

  it('keeps drawn rows while they cover the view, and asks for new ones once it leaves them', () => {
    const drawn = rowsForBand(heights, 24_000, 24_800, 600);
    expect(covers(heights, drawn, 24_000 + 500, 24_800 + 500)).toBe(true);
    expect(covers(heights, drawn, 24_000 + 700, 24_800 + 700)).toBe(false);
    expect(covers(heights, drawn, 24_000 - 700, 24_800 - 700)).toBe(false);
    const end = rowsForBand(heights, heights.total() - 800, heights.total(), 600);
    expect(covers(heights, end, heights.total() - 800, heights.total() + 300)).toBe(true);
  });
});

describe('wrappedLines', () => {
  it.each([
    ['a short line', 'x = 1\n', 100, 0, 1],
    ['an empty line', '', 100, 0, 1],
    ['exactly the width', 'a'.repeat(100), 100, 0, 1],
    ['one character more', 'a'.repeat(101), 100, 0, 2],
    ['a shortened line of 2,000 characters', 'a'.repeat(2000), 120, 0, 17],
    ['with the note after it', 'a'.repeat(100), 120, 32, 2],
    ['tabs stop every 8 columns', '\t'.repeat(13), 100, 0, 2],
    ['wide characters take two columns', '汉'.repeat(60), 100, 0, 2],
    ['width not known yet', 'a'.repeat(5000), 0, 0, 1],
  ])('%s', (_name, text, columns, extra, lines) => {
    expect(wrappedLines(text, columns, extra)).toBe(lines);
  });
});
