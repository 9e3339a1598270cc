import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { itemsInBand, itemStarts, type RowWindow } from '../views/windowedRows';

/** How far beyond the visible part items are drawn, so a quick scroll shows no gap. */
const MARGIN_PX = 600;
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

  // Keeps the drawn items' real heights, so the spacer above them matches what was drawn; only
  // when other items were drawn or the width changed, not on every scroll.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    let changed = false;
    for (const node of el.querySelectorAll<HTMLElement>('[data-item]')) {
      const i = Number(node.dataset.item);
      const h = node.offsetHeight;
      if (i < heights.length && h > 0 && heights[i] !== h) {
        heights[i] = h;
        changed = true;
      }
    }
    if (changed) {
      setMeasuredVersion((n) => n + 1);
    }
  }, [box, band.first, band.last, heights]);

  return { band, starts };
}
