import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { itemsInBand, itemStarts, type RowWindow } from '../../views/windowedRows';

/** How far beyond the visible part items are drawn, so a quick scroll shows no gap. */
const MARGIN_PX = 300;
/** Stand-ins until the box has been laid out. */
const FALLBACK = { height: 420, width: 900 };

interface View {
  scrollTop: number;
  height: number;
  width: number;
}

export interface ItemBand {
  band: RowWindow;
  /** Where each item starts; `starts[count]` is the height of them all. */
  starts: Float64Array;
  /** The box's inner width, as last laid out (a stand-in until then). */
  width: number;
}

/**
 * Which items of a long list in the scrolling box `box` are worth drawing: those near its
 * visible part, placed by their heights as drawn, or as guessed (`guess`, given the box's inner
 * width) until they have been. Drawn items carry `data-item` with their index, so their heights
 * can be read after each drawing. `identity` names the list: a new one measures afresh.
 */
export function useItemBand(
  box: RefObject<HTMLElement | null>,
  count: number,
  guess: (index: number, width: number) => number,
  identity: unknown,
): ItemBand {
  const [view, setView] = useState<View>({ scrollTop: 0, ...FALLBACK });
  // Heights of the items as drawn (NaN until drawn); a change of width makes them guesses again.
  const measured = useRef<{ identity: unknown; width: number; heights: Float64Array }>({
    identity: null,
    width: -1,
    heights: new Float64Array(0),
  });
  const [, setMeasuredVersion] = useState(0);
  if (measured.current.identity !== identity || measured.current.width !== view.width || measured.current.heights.length !== count) {
    measured.current = { identity, width: view.width, heights: new Float64Array(count).fill(Number.NaN) };
  }
  const heights = measured.current.heights;
  const starts = itemStarts(count, (i) => (Number.isNaN(heights[i]!) ? guess(i, view.width) : heights[i]!));
  const total = starts[count]!;
  // Never past the end: a box scrolls no further than its content, whatever was last read.
  const top = Math.min(view.scrollTop, Math.max(0, total - view.height));
  const band = itemsInBand(starts, top - MARGIN_PX, top + view.height + MARGIN_PX);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    // Sizes only when the box is laid out anew; a scroll reads its position alone, so that
    // scrolling never makes the engine lay the page out before its frame.
    const readSizes = () => {
      const next = { scrollTop: el.scrollTop, height: el.clientHeight || FALLBACK.height, width: el.clientWidth || FALLBACK.width };
      setView((v) => (v.scrollTop === next.scrollTop && v.height === next.height && v.width === next.width ? v : next));
    };
    const readScroll = () => {
      const scrollTop = el.scrollTop;
      setView((v) => (v.scrollTop === scrollTop ? v : { ...v, scrollTop }));
    };
    readSizes();
    el.addEventListener('scroll', readScroll, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(readSizes);
    resize?.observe(el);
    return () => {
      el.removeEventListener('scroll', readScroll);
      resize?.disconnect();
    };
  }, [box]);

  // Keeps the drawn items' real heights, so the spacer above them matches what was drawn. They
  // are read as the engine lays the items out, not forced in the task that drew them: that task
  // then only builds the items, and the heights come in a short one of their own.
  const observer = useRef<ResizeObserver | null>(null);
  // Each observed node, with the item it drew when it was observed.
  const observed = useRef(new Map<HTMLElement, string>());
  const observedFor = useRef<Float64Array | null>(null);
  const heightsRef = useRef(heights);
  heightsRef.current = heights;
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined') {
      return;
    }
    const seen = new ResizeObserver((entries) => {
      const current = heightsRef.current;
      let changed = false;
      for (const entry of entries) {
        const node = entry.target as HTMLElement;
        const i = Number(node.dataset.item);
        const h = entry.borderBoxSize?.[0]?.blockSize ?? node.offsetHeight;
        if (i < current.length && h > 0 && current[i] !== h) {
          current[i] = h;
          changed = true;
        }
      }
      if (changed) {
        setMeasuredVersion((n) => n + 1);
      }
    });
    observer.current = seen;
    const nodes = observed.current;
    return () => {
      seen.disconnect();
      nodes.clear();
      observer.current = null;
    };
  }, []);
  useLayoutEffect(() => {
    const seen = observer.current;
    const el = box.current;
    if (!seen || !el) {
      return;
    }
    // Nodes that left are let go, or the observer would keep them. A node observed anew reports
    // its height once laid out: so is each node that now draws another item (the list may give
    // its nodes to the next items as it scrolls), and all of them when the heights start afresh.
    const fresh = observedFor.current !== heights;
    observedFor.current = heights;
    for (const [node, item] of observed.current) {
      if (fresh || !node.isConnected || node.dataset.item !== item) {
        seen.unobserve(node);
        observed.current.delete(node);
      }
    }
    for (const node of el.querySelectorAll<HTMLElement>('[data-item]')) {
      if (!observed.current.has(node)) {
        seen.observe(node);
        observed.current.set(node, node.dataset.item ?? '');
      }
    }
  }, [box, band.first, band.last, heights]);

  return { band, starts, width: view.width };
}
