import {
  createContext,
  Fragment,
  useCallback,
  useContext,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { covers, RowHeights, rowsForBand, type RowRange } from './rowWindow';

/**
 * The element that scrolls a long row list vertically (the diff list, the preview modal's
 * body). The pool measures the visible band against it; without one it uses the window.
 */
export const ScrollRootContext = createContext<Element | null>(null);

/** A list up to this long renders at once. */
export const PLAIN_ROWS = 400;
/** Rows drawn before the list has been laid out once (and where it never is, as in tests). */
export const FIRST_ROWS = 60;
/** Pixels drawn beyond each side of the visible band, so that a few turns of the wheel draw nothing. */
const MARGIN_PX = 400;
/** Measures the width of one character of the rows' font. */
const PROBE = '0000000000';

const NO_ROWS: readonly never[] = [];

/**
 * A long row list starts empty and gets its rows in a render of its own, after the one that
 * brought it: a reply of a hundred thousand rows has just cost the page its decoding, and
 * building and laying out the rows in the same task would hold the window twice as long.
 * Short lists are used at once.
 */
export function useRowsAfterFirstPaint<T>(rows: readonly T[]): readonly T[] {
  return useDeferredValue(rows, rows.length > PLAIN_ROWS ? NO_ROWS : rows);
}

export interface RowPoolProps<T> {
  rows: readonly T[];
  /**
   * A row's height in pixels when its text cell is `columns` characters wide (0 while that is
   * not known yet). Estimates only: drawn rows are measured. Keep it one function (not made
   * anew on each render), as the estimates are redone when it changes.
   */
  estimate: (row: T, columns: number) => number;
  /**
   * One row as one element without a key. The element holding the row's wrapping text carries
   * `data-wrap`, so that the pool can tell how many characters a line of it holds.
   */
  render: (row: T, index: number) => ReactNode;
}

/**
 * Draws a list of rows. A long one keeps a fixed pool of row elements for the rows in and
 * near view, between two blocks that stand for the rows above and below, and gives the pool's
 * elements new rows as the view moves. Mounting rows as they come into view held the window's
 * engine for up to two seconds at a time (it rebuilds its layout tree for every mount); the
 * pool's elements only change their text. Short lists render plainly.
 */
export function RowPool<T>(props: RowPoolProps<T>) {
  if (props.rows.length <= PLAIN_ROWS) {
    return <>{props.rows.map((row, i) => <Fragment key={i}>{props.render(row, i)}</Fragment>)}</>;
  }
  return <PooledRows {...props} />;
}

function PooledRows<T>({ rows, estimate, render }: RowPoolProps<T>) {
  const root = useContext(ScrollRootContext);
  const box = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const [columns, setColumns] = useState(0);
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const heights = useMemo(() => new RowHeights(rows.length, (i) => estimate(rows[i]!, columns)), [rows, columns, estimate]);
  const latest = useRef(heights);
  latest.current = heights;
  const range = useRef<RowRange>({ first: 0, last: FIRST_ROWS });
  /** The first visible row when the range moved: it keeps its place on screen as drawn rows get measured. */
  const anchor = useRef<number | null>(null);

  const first = Math.min(range.current.first, Math.max(0, rows.length - 1));
  const last = Math.max(first, Math.min(range.current.last, rows.length));
  const drawn = useRef<RowRange>({ first, last });
  drawn.current = { first, last };

  /** The visible band in the list's own coordinates, or null before it is laid out. */
  const band = useCallback((): { top: number; bottom: number } | null => {
    const el = box.current;
    if (!el) {
      return null;
    }
    const boxTop = el.getBoundingClientRect().top;
    const view = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    if (view.bottom <= view.top) {
      return null;
    }
    return { top: view.top - boxTop, bottom: view.bottom - boxTop };
  }, [root]);

  const follow = useCallback(() => {
    const b = band();
    const h = latest.current;
    if (!b || covers(h, drawn.current, b.top, b.bottom)) {
      return;
    }
    range.current = rowsForBand(h, b.top, b.bottom, MARGIN_PX);
    anchor.current = h.indexAt(Math.max(0, b.top));
    flushSync(redraw);
  }, [band]);

  const measureColumns = useCallback(() => {
    const cell = box.current?.querySelector<HTMLElement>('[data-wrap]');
    const charWidth = (probe.current?.getBoundingClientRect().width ?? 0) / PROBE.length;
    if (!cell || charWidth <= 0) {
      return;
    }
    const style = getComputedStyle(cell);
    const width = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    setColumns(Math.max(1, Math.floor(width / charWidth + 0.01)));
  }, []);

  // After each drawing: measure the drawn rows, keep the anchor row where it was on screen.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const h = latest.current;
    const { first: from, last: to } = drawn.current;
    const a = anchor.current;
    anchor.current = null;
    const before = a === null ? 0 : h.start(a);
    let changed = false;
    for (let k = 0; k < to - from; k++) {
      const row = el.children[k + 1] as HTMLElement | undefined;
      const height = row?.offsetHeight ?? 0;
      if (height > 0 && h.set(from + k, height) !== 0) {
        changed = true;
      }
    }
    if (!changed) {
      return;
    }
    if (a !== null && a >= from && a < to && root) {
      const shift = h.start(a) - before;
      if (shift !== 0) {
        root.scrollTop += shift;
      }
    }
    redraw();
  });

  // New rows or widths: draw what is in view now.
  useLayoutEffect(() => {
    if (columns === 0) {
      measureColumns();
    }
    follow();
  }, [heights, columns, follow, measureColumns]);

  useEffect(() => {
    const target: EventTarget = root ?? window;
    target.addEventListener('scroll', follow, { passive: true });
    window.addEventListener('resize', follow);
    return () => {
      target.removeEventListener('scroll', follow);
      window.removeEventListener('resize', follow);
    };
  }, [root, follow]);

  // Lines wrap by width: a new width means new estimates.
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') {
      return;
    }
    let width = el.clientWidth;
    const observer = new ResizeObserver(() => {
      if (el.clientWidth !== width) {
        width = el.clientWidth;
        measureColumns();
      }
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [measureColumns]);

  const slots: ReactNode[] = [];
  for (let i = first; i < last; i++) {
    // Keyed by place in the pool, so an element shows another row instead of being replaced.
    slots.push(<Fragment key={i - first}>{render(rows[i]!, i)}</Fragment>);
  }
  return (
    <div ref={box} className="relative" style={{ overflowAnchor: 'none' }} data-testid="row-pool">
      <div style={{ height: heights.start(first) }} />
      {slots}
      <div style={{ height: heights.total() - heights.start(last) }} />
      <span ref={probe} aria-hidden className="pointer-events-none invisible absolute left-0 top-0 select-none whitespace-pre">
        {PROBE}
      </span>
    </div>
  );
}
