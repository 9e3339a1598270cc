import { useEffect, useState, type RefObject } from 'react';

/** Rows drawn beyond each edge of the visible part, so that a quick scroll shows no gap. */
export const OVERSCAN_ROWS = 10;

export interface RowWindow {
  first: number;
  last: number; // exclusive
}

/**
 * Which rows of a list of `count` rows of `rowHeight` px, starting `offset` px into a
 * scrolling box, are visible when the box is scrolled to `scrollTop` and is `height` px high.
 */
export function rowWindow(count: number, rowHeight: number, offset: number, scrollTop: number, height: number): RowWindow {
  const top = scrollTop - offset;
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - OVERSCAN_ROWS));
  const last = Math.min(count, Math.ceil((top + height) / rowHeight) + OVERSCAN_ROWS);
  return { first, last: Math.max(first, last) };
}

/**
 * The rows of a long list that are worth drawing in the scrolling box `box`: a folder can hold
 * tens of thousands of changed files, and drawing each of them would freeze the window on
 * every keystroke in the same dialog. `fallbackHeight` stands in for the box's height until it
 * has been laid out.
 */
export function useRowWindow(
  box: RefObject<HTMLElement | null>,
  count: number,
  rowHeight: number,
  offset: number,
  fallbackHeight: number,
): RowWindow {
  const [view, setView] = useState({ scrollTop: 0, height: fallbackHeight });
  useEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const read = () => setView({ scrollTop: el.scrollTop, height: el.clientHeight || fallbackHeight });
    read();
    el.addEventListener('scroll', read, { passive: true });
    return () => el.removeEventListener('scroll', read);
  }, [box, fallbackHeight]);
  return rowWindow(count, rowHeight, offset, view.scrollTop, view.height);
}

/**
 * Where each item of a list of items of differing heights starts, when they stand one below
 * the other: `starts[i]` for item i, and `starts[count]` is the height of the whole list.
 */
export function itemStarts(count: number, heightOf: (index: number) => number): Float64Array {
  const starts = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) {
    starts[i + 1] = starts[i]! + heightOf(i);
  }
  return starts;
}

/** The items (as `itemStarts` places them) that reach into the band from `top` to `bottom`. */
export function itemsInBand(starts: Float64Array, top: number, bottom: number): RowWindow {
  const count = starts.length - 1;
  // The first item that ends below the band's top.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid + 1]! > top) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const first = lo;
  // The first item that starts at or below the band's bottom.
  hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid]! >= bottom) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return { first, last: Math.max(first, lo) };
}
