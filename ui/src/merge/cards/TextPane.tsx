import { memo, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { itemsInBand, itemStarts } from '../../views/windowedRows';
import { useHoldAtTop } from '../list/heldInView';
import type { Pane } from '../mergeLogic';
import { blockPieces, guessHeights, type BlockPieces, type PaneBlock } from './paneChunks';
import type { LineMarks } from './paneMarks';
import { LEAD_EVENTS, type ScrollLink } from './scrollLink';

/** Lines read against the base, as the block view marks them. */
const CHANGED = 'rounded-sm bg-accent/40 text-text-primary';

/**
 * A piece of a side's text whose first line is numbered `firstLine`, with the lines `marks` has
 * marks for drawn as elements: the line says how it reads against the base (`data-line`, an
 * added one tinted whole) and its changed words are marked. Other lines stay one text, and the
 * text is the side's own, character for character, so a copy holds exactly it.
 */
function markedPiece(text: string, firstLine: number, wholeStart: boolean, marks: LineMarks): ReactNode[] | null {
  const out: ReactNode[] = [];
  let plain = '';
  let marked = false;
  let at = 0;
  for (let n = firstLine; at < text.length; n++) {
    const nl = text.indexOf('\n', at);
    const end = nl === -1 ? text.length : nl + 1;
    const line = text.slice(at, end);
    // A line a piece boundary cuts is drawn plain: its marks are those of the whole line.
    const whole = (at > 0 || wholeStart) && nl !== -1;
    const mark = whole ? marks.at(n) : null;
    const changed = mark?.part?.pieces.some((p) => p.changed) ?? false;
    if (!mark || (!mark.kind && !changed)) {
      plain += line;
      at = end;
      continue;
    }
    marked = true;
    const body = line.endsWith('\r\n') ? line.slice(0, -2) : line.slice(0, -1);
    const nodes: ReactNode[] = [];
    let shown = 0;
    if (mark.kind !== 'added' && mark.part && mark.part.start === 0) {
      mark.part.pieces.forEach((p, j) => {
        nodes.push(
          p.changed ? (
            <span key={j} data-testid="changed-span" className={CHANGED}>
              {p.text}
            </span>
          ) : (
            p.text
          ),
        );
        shown += p.text.length;
      });
    }
    nodes.push(body.slice(shown));
    out.push(plain);
    plain = line.slice(body.length);
    out.push(
      mark.kind ? (
        <span key={n} data-line={mark.kind} className={mark.kind === 'added' ? CHANGED : undefined}>
          {nodes}
        </span>
      ) : (
        <span key={n}>{nodes}</span>
      ),
    );
    at = end;
  }
  out.push(plain);
  return marked ? out : null;
}

/** How far beyond the visible part pieces are drawn, so a quick scroll shows no gap. */
const MARGIN_PX = 600;
/** Stand-ins until the pane has been laid out: its largest height and a monospace cell of 11 px. */
const FALLBACK = { height: 260, width: 300, charWidth: 6.6, rowHeight: 17.875 };

/** The text's font and rows; the probe that measures a character cell must share them. */
const TEXT_LOOK = 'font-mono text-[11px] leading-relaxed';

/**
 * The character cell, as the first pane laid out measured it: every pane draws in the same font,
 * and measuring it in each one cost a layout of the page per pane as it came into view.
 */
let pageCell: { charWidth: number; rowHeight: number } | null = null;
/** The last pane's size as laid out: panes side by side share it, so it is a new pane's first guess. */
let lastBox: { width: number; height: number } | null = null;

interface View {
  scrollTop: number;
  height: number;
  width: number;
  charWidth: number;
  rowHeight: number;
}

function sameView(a: View, b: View): boolean {
  return (Object.keys(a) as (keyof View)[]).every((k) => a[k] === b[k]);
}

/** Where the pieces stand, as last drawn: enough to tell a line's place in px and back. */
export interface Geometry {
  blocks: readonly PaneBlock[];
  chunks: BlockPieces;
  starts: Float64Array;
  perRow: number;
  /** The text pieces, in order. */
  texts: Int32Array;
}

/** The rows each line of piece `i` wraps into, as the heights are guessed. */
function lineRows(g: Geometry, i: number): number[] {
  const per = Math.max(1, Math.floor(g.perRow));
  const rows: number[] = [];
  for (let k = g.chunks.lineStarts[i]!; k < g.chunks.lineStarts[i + 1]!; k++) {
    rows.push(Math.max(1, Math.ceil((g.chunks.lineLengths[k]! - 1) / per)));
  }
  return rows;
}

/** The side's line (and the part of it) at `y` px into the pane's text. */
export function lineAtY(g: Geometry, y: number): number {
  const { chunks, starts } = g;
  if (chunks.count === 0) {
    return 1;
  }
  let lo = 0;
  let hi = chunks.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid]! <= y) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  if (g.blocks[chunks.block[lo]!]!.kind !== 'text') {
    // A note stands for the lines it leaves out: the next text's first line.
    const next = g.texts.find((p) => p > lo);
    return next !== undefined ? chunks.firstLine[next]! : lo > 0 ? lineAtY(g, starts[lo]! - 1) : 1;
  }
  const rows = lineRows(g, lo);
  const total = rows.reduce((a, b) => a + b, 0);
  const height = starts[lo + 1]! - starts[lo]!;
  const at = height > 0 ? ((y - starts[lo]!) / height) * total : 0;
  let seen = 0;
  for (let k = 0; k < rows.length; k++) {
    if (seen + rows[k]! > at) {
      return chunks.firstLine[lo]! + k + (at - seen) / rows[k]!;
    }
    seen += rows[k]!;
  }
  return chunks.firstLine[lo]! + rows.length;
}

/** Where in px the side's line `line` (with the part of it scrolled past) stands in the pane's text. */
export function yOfLine(g: Geometry, line: number): number {
  const { chunks, starts, texts } = g;
  if (texts.length === 0) {
    return 0;
  }
  const whole = Math.floor(line);
  let lo = 0;
  let hi = texts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (chunks.firstLine[texts[mid]!]! <= whole) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  const i = texts[lo]!;
  const k = whole - chunks.firstLine[i]!;
  if (k < 0) {
    return starts[i]!;
  }
  const rows = lineRows(g, i);
  if (k >= rows.length) {
    // A line the pane does not show (left out between parts, or past the end): where the part ends.
    return starts[i + 1]!;
  }
  const total = rows.reduce((a, b) => a + b, 0);
  let before = 0;
  for (let j = 0; j < k; j++) {
    before += rows[j]!;
  }
  before += (line - whole) * rows[k]!;
  return starts[i]! + (total > 0 ? (before / total) * (starts[i + 1]! - starts[i]!) : 0);
}

/**
 * One side's text in a conflict pane (or the parts of it that conflict, between lines of the
 * pane's own): preformatted, wrapped, selectable and scrolling through all of it, but drawn
 * only near the visible part. A side can be a log of a hundred thousand lines, and laying out
 * all of it held the window for the better part of a minute. `blocks` must keep its identity
 * while it is the same: every new list is cut into pieces and measured afresh.
 */
export const TextPane = memo(function TextPane(props: {
  blocks: readonly PaneBlock[];
  /** The side's lines read against the base, to mark. */
  marks?: LineMarks | null;
  /** The side's line number the pane opens at. */
  openAt?: number | null;
  /** The boxes this pane scrolls with, as side `track`. */
  link?: ScrollLink | null;
  track?: Pane;
  /** Long lines wrap; else they run on and the pane scrolls sideways. */
  wrap?: boolean;
  /** Names the text's own Tab stop, which lets it scroll by keys. */
  label?: string;
}) {
  const { blocks, marks = null, openAt = null, link = null, track = 'ours', wrap = true } = props;
  const box = useRef<HTMLPreElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const chunks = useMemo(() => blockPieces(blocks, undefined, undefined, openAt), [blocks, openAt]);
  const [view, setView] = useState<View>(() => ({ scrollTop: 0, ...FALLBACK, ...lastBox, ...pageCell }));
  const cellKnown = useRef(pageCell !== null);
  // Heights of the pieces as drawn (NaN until drawn); another width or cell makes them guesses again.
  const measured = useRef<{ chunks: BlockPieces | null; width: number; cell: string; heights: Float64Array }>({
    chunks: null,
    width: -1,
    cell: '',
    heights: new Float64Array(0),
  });
  const [, setMeasuredVersion] = useState(0);

  // Unwrapped, every line is one row however long.
  const perRow = wrap ? view.width / view.charWidth : Number.POSITIVE_INFINITY;
  // Unwrapped, the text is as wide as its longest line: the box it is drawn in is laid out on
  // its own and would cut it at the pane's width.
  const widest = useMemo(() => (wrap ? 0 : chunks.lineLengths.reduce((a, b) => Math.max(a, b), 0)), [wrap, chunks]);
  const guesses = useMemo(() => guessHeights(chunks, perRow, view.rowHeight), [chunks, perRow, view.rowHeight]);
  const cell = `${view.charWidth} ${view.rowHeight}`;
  if (measured.current.width !== view.width || measured.current.chunks !== chunks || measured.current.cell !== cell) {
    measured.current = { chunks, width: view.width, cell, heights: new Float64Array(chunks.count).fill(Number.NaN) };
  }
  const heights = measured.current.heights;
  const starts = itemStarts(chunks.count, (i) => (Number.isNaN(heights[i]!) ? guesses[i]! : heights[i]!));
  const total = starts[chunks.count]!;
  // Never past the end: a box scrolls no further than its content, whatever was last read.
  const top = Math.min(view.scrollTop, Math.max(0, total - view.height));
  const band = itemsInBand(starts, top - MARGIN_PX, top + view.height + MARGIN_PX);
  const drawnWith = useRef({ heights, guesses });
  drawnWith.current = { heights, guesses };
  const texts = useMemo(() => Int32Array.from(Array.from(chunks.block).flatMap((b, i) => (blocks[b]!.kind === 'text' ? [i] : []))), [chunks, blocks]);
  const geometry = useRef<Geometry>({ blocks, chunks, starts, perRow, texts });
  geometry.current = { blocks, chunks, starts, perRow, texts };
  // Leading: the user scrolled this pane last, so its scrolling moves the others. Following: the
  // line another box asked it to show, kept at its top as the pieces around take their heights.
  const linked = useRef({ link, track, leading: false, following: null as { line: number; left: number } | null });
  linked.current.link = link;
  linked.current.track = track;

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const readScroll = () => {
      const scrollTop = el.scrollTop;
      setView((v) => (v.scrollTop === scrollTop ? v : { ...v, scrollTop }));
      const l = linked.current;
      if (l.leading && l.link) {
        l.link.moved(l.track, lineAtY(geometry.current, scrollTop), el.scrollLeft);
      }
    };
    el.addEventListener('scroll', readScroll, { passive: true });
    if (typeof ResizeObserver === 'undefined') {
      // Without an observer the sizes are read once, here (a page without layout keeps the stand-ins).
      const style = getComputedStyle(el);
      const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const probed = probe.current?.getBoundingClientRect();
      setView((v) => {
        const next: View = {
          scrollTop: el.scrollTop,
          height: el.clientHeight || FALLBACK.height,
          width: inner > 0 ? inner : FALLBACK.width,
          charWidth: probed && probed.width > 0 ? probed.width / 10 : v.charWidth,
          rowHeight: probed && probed.height > 0 ? probed.height : v.rowHeight,
        };
        return sameView(next, v) ? v : next;
      });
      return () => el.removeEventListener('scroll', readScroll);
    }
    // Sizes as the engine lays the pane out, never read in the task that drew it: reading them
    // there made the engine lay the page out before its frame, once per pane. The observer
    // reports once the box (and the probe, until the page's cell is known) has been laid out.
    const resize = new ResizeObserver((entries) => {
      let size: { width: number; height: number } | null = null;
      for (const entry of entries) {
        const { width, height } = entry.contentRect;
        if (entry.target === el) {
          // Layout is fresh here: its other sizes cost nothing to read.
          size = { width: width > 0 ? width : FALLBACK.width, height: el.clientHeight || FALLBACK.height };
          if (width > 0) {
            lastBox = size;
          }
        } else if (width > 0 && height > 0) {
          pageCell = { charWidth: width / 10, rowHeight: height };
          cellKnown.current = true;
          resize.unobserve(entry.target);
        }
      }
      const got = size;
      setView((v) => {
        const next: View = {
          scrollTop: el.scrollTop,
          height: got?.height ?? v.height,
          width: got?.width ?? v.width,
          charWidth: pageCell?.charWidth ?? v.charWidth,
          rowHeight: pageCell?.rowHeight ?? v.rowHeight,
        };
        return sameView(next, v) ? v : next;
      });
    });
    resize.observe(el);
    if (!cellKnown.current && probe.current) {
      resize.observe(probe.current);
    }
    return () => {
      el.removeEventListener('scroll', readScroll);
      resize.disconnect();
    };
  }, []);

  // Keeps the drawn pieces' real heights, so the spacers around them match what was drawn. They
  // are read as the engine lays the pieces out, not forced in the task that drew them: reading
  // them there laid the page out anew for every card coming into view.
  const pieceObserver = useRef<ResizeObserver | null>(null);
  // Each observed piece, with the heights it is measured into.
  const observed = useRef(new Map<HTMLElement, Float64Array>());
  useLayoutEffect(() => {
    if (typeof ResizeObserver === 'undefined') {
      return;
    }
    const seen = new ResizeObserver((entries) => {
      const { heights: current, guesses: guessed } = drawnWith.current;
      let changed = false;
      for (const entry of entries) {
        const node = entry.target as HTMLElement;
        const i = Number(node.dataset.chunk);
        const h = entry.borderBoxSize?.[0]?.blockSize ?? node.offsetHeight;
        if (observed.current.get(node) !== current || !(i < current.length) || h <= 0 || current[i] === h) {
          continue;
        }
        // A piece drawn as tall as it was placed needs no new drawing.
        changed ||= h !== (Number.isNaN(current[i]!) ? guessed[i] : current[i]);
        current[i] = h;
      }
      if (changed) {
        setMeasuredVersion((n) => n + 1);
      }
    });
    pieceObserver.current = seen;
    const nodes = observed.current;
    return () => {
      seen.disconnect();
      nodes.clear();
      pieceObserver.current = null;
    };
  }, []);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const seen = pieceObserver.current;
    if (!seen) {
      // No observer: the heights are read at once.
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
      return;
    }
    // Pieces that left are let go; a piece observed anew reports its height once laid out, and
    // so does every drawn one when the heights start afresh.
    for (const [node, into] of observed.current) {
      if (into !== heights || !node.isConnected) {
        seen.unobserve(node);
        observed.current.delete(node);
      }
    }
    for (const node of el.querySelectorAll<HTMLElement>('[data-chunk]')) {
      if (!observed.current.has(node)) {
        seen.observe(node);
        observed.current.set(node, heights);
      }
    }
  }, [band.first, band.last, heights]);

  // The pane opens with the piece that begins at `openAt` at its top, held there while the
  // pieces around it take their real heights, until the user scrolls.
  const opening = useRef<{ piece: number; until: number } | null>(null);
  const openedFor = useRef<BlockPieces | null>(null);
  if (openedFor.current !== chunks) {
    openedFor.current = chunks;
    opening.current = chunks.openPiece > 0 ? { piece: chunks.openPiece, until: Number.POSITIVE_INFINITY } : null;
  }
  useHoldAtTop(box, opening, (held) => starts[held.piece]!, null);

  // In step with the card's other boxes: this pane leads from the user's own input on it, and
  // follows the leader otherwise.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || !link) {
      return;
    }
    const lead = () => {
      linked.current.leading = true;
      linked.current.following = null;
    };
    for (const e of LEAD_EVENTS) {
      el.addEventListener(e, lead, { passive: true });
    }
    const leave = link.join(track, {
      follow: (line, left) => {
        const l = linked.current;
        l.leading = false;
        l.following = { line, left };
        opening.current = null;
        const y = Math.round(yOfLine(geometry.current, line));
        if (Math.abs(el.scrollTop - y) > 1) {
          el.scrollTop = y;
        }
        el.scrollLeft = left;
        // Drawn before the frame: the pieces at the new place come with it.
        const scrollTop = el.scrollTop;
        setView((v) => (v.scrollTop === scrollTop ? v : { ...v, scrollTop }));
      },
    });
    return () => {
      leave();
      for (const e of LEAD_EVENTS) {
        el.removeEventListener(e, lead);
      }
    };
  }, [link, track]);
  // The followed line stays at the top while the pieces around it are drawn and measured.
  useLayoutEffect(() => {
    const el = box.current;
    const f = linked.current.following;
    if (!el || !f) {
      return;
    }
    const y = Math.round(yOfLine(geometry.current, f.line));
    if (Math.abs(el.scrollTop - y) > 1) {
      el.scrollTop = y;
      const scrollTop = el.scrollTop;
      setView((v) => (v.scrollTop === scrollTop ? v : { ...v, scrollTop }));
    }
  });

  const pieces = [];
  for (let i = band.first; i < band.last; i++) {
    const b = blocks[chunks.block[i]!]!;
    if (b.kind === 'text') {
      const from = chunks.from[i]!;
      const text = b.text.slice(from, chunks.to[i]);
      pieces.push(
        <span key={i} data-chunk={i} className="block">
          {(marks && markedPiece(text, chunks.firstLine[i]!, from === 0 || b.text.charCodeAt(from - 1) === 10, marks)) ?? text}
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
      {!cellKnown.current && (
        <span ref={probe} aria-hidden className={`pointer-events-none invisible absolute left-0 top-0 block whitespace-pre ${TEXT_LOOK}`}>
          0000000000
        </span>
      )}
      <pre
        ref={box}
        data-testid="pane-text"
        tabIndex={0}
        role="region"
        aria-label={props.label}
        className={`m-0 min-h-0 flex-1 select-text overflow-auto ${wrap ? 'whitespace-pre-wrap break-words' : 'whitespace-pre'} px-2 py-1 text-text-secondary ${TEXT_LOOK}`}
      >
        {/* The drawn pieces in a box of the whole text's height that is laid out on its own:
            a piece coming or going then never makes the engine size the card's panes again. */}
        <span className="block" style={{ height: total, contain: 'strict', width: wrap ? undefined : `max(100%, ${Math.ceil(widest * view.charWidth)}px)` }}>
          <span className="block" style={{ height: starts[band.first] }} />
          {pieces}
        </span>
      </pre>
    </div>
  );
});
