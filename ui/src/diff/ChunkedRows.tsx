import { createContext, useContext, useDeferredValue, useEffect, useRef, useState, type ReactNode } from 'react';

/**
 * The element that scrolls a long row list vertically (the diff list, the preview modal's
 * body). Chunks measure their distance to it; without one they use the window.
 */
export const ScrollRootContext = createContext<Element | null>(null);

/** A list up to this long renders at once. */
export const PLAIN_ROWS = 400;
/**
 * Rows mounted together. Kept small: the window's engine builds the layout of a newly mounted
 * chunk in one go, and with chunks of 200 rows scrolling a 100,000-row card now and then held
 * it for over a second.
 */
export const CHUNK_ROWS = 50;
/** How far beyond the visible area a chunk is mounted, so scrolling never shows a gap. */
const MOUNT_MARGIN = '1500px 0px';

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

interface ChunkProps {
  estimate: number;
  first: boolean;
  children: () => ReactNode;
}

/**
 * One chunk: its rows while near the visible area, else an empty block of the height it last
 * had (or the estimate), so the scroll position never jumps.
 */
function Chunk({ estimate, first, children }: ChunkProps) {
  const root = useContext(ScrollRootContext);
  const ref = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(first);
  const height = useRef<number | null>(null);

  useEffect(() => {
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        const entry = entries[entries.length - 1];
        if (!entry) {
          return;
        }
        if (!entry.isIntersecting) {
          height.current = el.offsetHeight;
        }
        setNear(entry.isIntersecting);
      },
      { root, rootMargin: MOUNT_MARGIN },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [root]);

  return (
    <div ref={ref} style={near ? undefined : { height: height.current ?? estimate }}>
      {near ? children() : null}
    </div>
  );
}

/**
 * Renders every row of a list, but mounts long lists in chunks near the visible area only:
 * a diff of a hundred thousand lines would otherwise build all its rows before the first
 * paint and keep them in the page. Short lists render plainly.
 */
export function ChunkedRows<T>(props: { rows: readonly T[]; rowHeight: number; render: (row: T, index: number) => ReactNode }) {
  const { rows, rowHeight, render } = props;
  if (rows.length <= PLAIN_ROWS) {
    return <>{rows.map((row, i) => render(row, i))}</>;
  }
  const chunks: ReactNode[] = [];
  for (let start = 0; start < rows.length; start += CHUNK_ROWS) {
    const end = Math.min(start + CHUNK_ROWS, rows.length);
    chunks.push(
      <Chunk key={start} first={start === 0} estimate={(end - start) * rowHeight}>
        {() => rows.slice(start, end).map((row, k) => render(row, start + k))}
      </Chunk>,
    );
  }
  return <>{chunks}</>;
}
