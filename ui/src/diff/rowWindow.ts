// Which rows of a long list are drawn for a scroll position, and how tall the list is: the
// heights of rows not drawn yet are estimated from their text, those drawn are measured.

/**
 * Heights of a list's rows with their running sums, for a list of a hundred thousand rows
 * whose drawn rows are measured one by one as they come into view: a Fenwick tree, so that
 * changing one height and finding the row at an offset both cost O(log n) instead of O(n).
 */
export class RowHeights {
  private readonly tree: Float64Array;
  private readonly own: Float64Array;

  constructor(readonly count: number, heightOf: (index: number) => number) {
    this.own = new Float64Array(count);
    this.tree = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) {
      this.own[i] = heightOf(i);
      this.tree[i + 1] = this.own[i]!;
    }
    // Linear build: each node passes its sum to its parent once.
    for (let i = 1; i <= count; i++) {
      const parent = i + (i & -i);
      if (parent <= count) {
        this.tree[parent]! += this.tree[i]!;
      }
    }
  }

  get(index: number): number {
    return this.own[index]!;
  }

  /** Sets a row's height; returns by how much it changed. */
  set(index: number, height: number): number {
    const delta = height - this.own[index]!;
    if (delta === 0) {
      return 0;
    }
    this.own[index] = height;
    for (let i = index + 1; i <= this.count; i += i & -i) {
      this.tree[i]! += delta;
    }
    return delta;
  }

  /** The summed height of rows [0, index): where row `index` starts. */
  start(index: number): number {
    let sum = 0;
    for (let i = Math.min(index, this.count); i > 0; i -= i & -i) {
      sum += this.tree[i]!;
    }
    return sum;
  }

  total(): number {
    return this.start(this.count);
  }

  /** The row that holds the offset `y` (the first row for y < 0, the last past the end). */
  indexAt(y: number): number {
    if (this.count === 0) {
      return 0;
    }
    let index = 0;
    let rest = y;
    let step = 1;
    while (step * 2 <= this.count) {
      step *= 2;
    }
    for (; step > 0; step >>= 1) {
      const next = index + step;
      if (next <= this.count && this.tree[next]! <= rest) {
        index = next;
        rest -= this.tree[next]!;
      }
    }
    return Math.min(index, this.count - 1);
  }
}

/** Rows [first, last) to draw. */
export interface RowRange {
  first: number;
  last: number;
}

/**
 * The rows to draw so that the band [top, bottom) of the list (in its own coordinates) is
 * covered, with `margin` pixels more on each side so that a small scroll needs no new drawing.
 */
export function rowsForBand(heights: RowHeights, top: number, bottom: number, margin: number): RowRange {
  if (heights.count === 0) {
    return { first: 0, last: 0 };
  }
  const first = heights.indexAt(Math.max(0, top - margin));
  const last = heights.indexAt(Math.max(0, bottom + margin)) + 1;
  return { first, last: Math.max(first + 1, last) };
}

/** Whether the drawn rows still cover the band [top, bottom) of the list. */
export function covers(heights: RowHeights, drawn: RowRange, top: number, bottom: number): boolean {
  const from = heights.start(drawn.first);
  const to = heights.start(drawn.last);
  return from <= Math.max(0, top) && (to >= bottom || drawn.last >= heights.count);
}

/** Columns a tab advances to: the next multiple of this. */
const TAB_STOP = 8;

/**
 * Whether a UTF-16 unit is most likely drawn two columns wide in a monospace font (the East
 * Asian wide ranges, roughly). An estimate only: drawn rows are measured.
 */
function isWide(c: number): boolean {
  return (
    (c >= 0x1100 && c <= 0x115f) ||
    (c >= 0x2e80 && c <= 0xa4cf) ||
    (c >= 0xac00 && c <= 0xd7a3) ||
    (c >= 0xf900 && c <= 0xfaff) ||
    (c >= 0xfe30 && c <= 0xfe4f) ||
    (c >= 0xff00 && c <= 0xff60) ||
    (c >= 0xffe0 && c <= 0xffe6)
  );
}

/**
 * How many lines a text takes when it wraps at any character in `columns` columns of a
 * monospace font, tabs stopping every 8 columns, followed by `extra` more columns. At least 1.
 */
export function wrappedLines(text: string, columns: number, extra = 0): number {
  if (columns <= 0 || text.length * TAB_STOP + extra <= columns) {
    return 1;
  }
  let lines = 1;
  let col = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xdc00 && c <= 0xdfff) {
      continue; // the second half of a pair counted with the first
    }
    let width = c === 9 ? TAB_STOP - (col % TAB_STOP) : isWide(c) || (c >= 0xd800 && c <= 0xdbff) ? 2 : 1;
    if (col + width > columns && col > 0) {
      lines++;
      col = 0;
      if (c === 9) {
        width = TAB_STOP;
      }
    }
    col += width;
  }
  return extra > 0 && col + extra > columns ? lines + Math.ceil((col + extra - columns) / columns) : lines;
}
