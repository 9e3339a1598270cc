import { memo, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { itemsInBand, itemStarts } from '../views/windowedRows';
import { blockPieces, guessHeights, type BlockPieces, type PaneBlock } from './paneChunks';

/** How far beyond the visible part pieces are drawn, so a quick scroll shows no gap. */
const MARGIN_PX = 600;
/** Stand-ins until the pane has been laid out: its largest height and a monospace cell of 11 px. */
const FALLBACK = { height: 260, width: 300, charWidth: 6.6, rowHeight: 17.875 };

/** The text's font and rows; the probe that measures a character cell must share them. */
const TEXT_LOOK = 'font-mono text-[11px] leading-relaxed';

interface View {
  scrollTop: number;
  height: number;
  width: number;
  charWidth: number;
  rowHeight: number;
}

/**
 * One side's text in a conflict pane (or the parts of it that conflict, between lines of the
 * pane's own): preformatted, wrapped, selectable and scrolling through all of it, but drawn
 * only near the visible part. A side can be a log of a hundred thousand lines, and laying out
 * all of it held the window for the better part of a minute. `blocks` must keep its identity
 * while it is the same: every new list is cut into pieces and measured afresh.
 */
export const TextPane = memo(function TextPane({ blocks }: { blocks: readonly PaneBlock[] }) {
  const box = useRef<HTMLPreElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const chunks = useMemo(() => blockPieces(blocks), [blocks]);
  const [view, setView] = useState<View>({ scrollTop: 0, ...FALLBACK });
  // Heights of the pieces as drawn (NaN until drawn); a change of width makes them guesses again.
  const measured = useRef<{ chunks: BlockPieces | null; width: number; heights: Float64Array }>({
    chunks: null,
    width: -1,
    heights: new Float64Array(0),
  });
  const [, setMeasuredVersion] = useState(0);

  const perRow = view.width / view.charWidth;
  const guesses = useMemo(() => guessHeights(chunks, perRow, view.rowHeight), [chunks, perRow, view.rowHeight]);
  if (measured.current.width !== view.width || measured.current.chunks !== chunks) {
    measured.current = { chunks, width: view.width, heights: new Float64Array(chunks.count).fill(Number.NaN) };
  }
  const heights = measured.current.heights;
  const starts = itemStarts(chunks.count, (i) => (Number.isNaN(heights[i]!) ? guesses[i]! : heights[i]!));
  const total = starts[chunks.count]!;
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
      const style = getComputedStyle(el);
      const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const cell = probe.current?.getBoundingClientRect();
      setView((v) => {
        const next = {
          scrollTop: el.scrollTop,
          height: el.clientHeight || FALLBACK.height,
          width: inner > 0 ? inner : FALLBACK.width,
          charWidth: cell && cell.width > 0 ? cell.width / 10 : v.charWidth,
          rowHeight: cell && cell.height > 0 ? cell.height : v.rowHeight,
        };
        const same = (Object.keys(next) as (keyof View)[]).every((k) => next[k] === v[k]);
        return same ? v : next;
      });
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
  }, []);

  // Keeps the drawn pieces' real heights, so the spacers around them match what was drawn;
  // only when other pieces were drawn or the rows changed, not on every scroll.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    let changed = false;
    for (const node of el.querySelectorAll<HTMLElement>('[data-chunk]')) {
      const i = Number(node.dataset.chunk);
      const h = node.offsetHeight;
      if (i < heights.length && h > 0 && heights[i] !== h) {
        heights[i] = h;
        changed = true;
      }
    }
    if (changed) {
      setMeasuredVersion((n) => n + 1);
    }
  }, [band.first, band.last, heights, view.rowHeight, view.charWidth]);

  const pieces = [];
  for (let i = band.first; i < band.last; i++) {
    const b = blocks[chunks.block[i]!]!;
    if (b.kind === 'text') {
      pieces.push(
        <span key={i} data-chunk={i} className="block">
          {b.text.slice(chunks.from[i], chunks.to[i])}
        </span>,
      );
    } else {
      // The pane's own lines: muted and left out of a selection, so a copy holds only the side's text.
      pieces.push(
        <span
          key={i}
          data-chunk={i}
          data-testid={b.kind === 'head' ? 'pane-region-head' : 'pane-note'}
          className={`block select-none ${b.kind === 'head' ? 'pt-1 text-accent' : 'italic text-text-muted'}`}
        >
          {b.text}
        </span>,
      );
    }
  }
  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <span ref={probe} aria-hidden className={`pointer-events-none invisible absolute left-0 top-0 block whitespace-pre ${TEXT_LOOK}`}>
        0000000000
      </span>
      <pre
        ref={box}
        data-testid="pane-text"
        className={`m-0 min-h-0 flex-1 select-text overflow-auto whitespace-pre-wrap break-words px-2 py-1 text-text-secondary ${TEXT_LOOK}`}
      >
        {/* The drawn pieces in a box of the whole text's height that is laid out on its own:
            a piece coming or going then never makes the engine size the card's panes again. */}
        <span className="block" style={{ height: total, contain: 'strict' }}>
          <span className="block" style={{ height: starts[band.first] }} />
          {pieces}
        </span>
      </pre>
    </div>
  );
});
