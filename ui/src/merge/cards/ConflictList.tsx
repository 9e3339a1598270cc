import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRefObject } from 'react';
import type { MergeFilePreview } from '../../bridge/records';
import { countText } from '../../i18n/numbers';
import { useTranslate } from '../../i18n/useTranslate';
import { itemsInBand, itemStarts, type RowWindow } from '../../views/windowedRows';
import { cardOf, type CardAction, type CardState, type Decisions } from './cardStates';
import { CardRoomContext } from './cardRoom';
import { ConflictCard } from './ConflictCard';
import { isCut } from '../mergeLogic';
import { lineCount } from './paneLayout';
import { HOLD_MS, releaseOnInput } from '../list/heldInView';

/** Space below each card. */
const CARD_GAP = 12;
/** How far beyond the visible part cards are drawn, so that scrolling shows no gap. */
const OVERSCAN_PX = 500;
/** New cards drawn in one frame; the band's others show their stand-ins until the next. */
export const CARDS_PER_FRAME = 1;
/**
 * As many for the list's first drawing, which is the view the dialog opens on; only then: a
 * view whose cards were all waiting for their records draws them a frame at a time too.
 */
const FIRST_CARDS = 3;
/** Stands in for the body's height until it has been laid out. */
const FALLBACK_HEIGHT = 700;

// A card's height before it has been drawn: its header, its panes by the longest side's lines
// (between their least and greatest height), the hint under them and its borders. A drawn card
// is measured and its real height used from then on; a wrong guess only moves the scroll bar.
const HEADER_PX = 47;
const HINT_PX = 34;
const BORDERS_PX = 3;
const NOTE_PX = 26;
const PANES_MIN_PX = 180;
const PANES_MAX_PX = 260;
const PANE_TITLE_PX = 27;
const ROW_PX = 17.875;
const BLOCKS_PX = 460;
const EDIT_PX = 520;
/** The box's padding above the first card and the room kept below a card seen whole. */
const ROOM_MARGIN_PX = 12;

const longestSide = new WeakMap<MergeFilePreview, number>();

/** Bytes a line of text takes, about, for a record that carries sizes in place of its text. */
const LINE_BYTES = 40;

/** The longest of a record's sides in lines: counted, or judged by its size. */
function sideLines(file: MergeFilePreview): number {
  let n = longestSide.get(file);
  if (n === undefined) {
    n =
      file.loaded === false
        ? Math.max(file.baseSize ?? 0, file.oursSize ?? 0, file.theirsSize ?? 0) / LINE_BYTES
        : isCut(file)
          ? Number.POSITIVE_INFINITY
          : Math.max(0, ...[file.baseContent, file.oursContent, file.theirsContent].map((t) => (t === null ? 1 : lineCount(t))));
    longestSide.set(file, n);
  }
  return n;
}

export function estimateCardHeight(file: MergeFilePreview, card: CardState): number {
  const note = (file.baseConflicted === true ? NOTE_PX : 0) + (file.clash ? NOTE_PX : 0);
  if (card.view === 'blocks') {
    return HEADER_PX + note + BLOCKS_PX + BORDERS_PX + CARD_GAP;
  }
  if (card.view === 'edit') {
    return EDIT_PX + note + CARD_GAP;
  }
  const panes = Math.min(PANES_MAX_PX, Math.max(PANES_MIN_PX, PANE_TITLE_PX + sideLines(file) * ROW_PX));
  return HEADER_PX + note + panes + HINT_PX + BORDERS_PX + CARD_GAP;
}

/** The band's items, those in the visible part first (top down), then those below it, then above. */
export function nearestFirst(band: RowWindow, visible: RowWindow): number[] {
  const out: number[] = [];
  const first = Math.max(band.first, visible.first);
  const last = Math.min(band.last, visible.last);
  for (let i = first; i < last; i++) {
    out.push(i);
  }
  for (let i = Math.max(last, band.first); i < band.last; i++) {
    out.push(i);
  }
  for (let i = Math.min(first, band.last) - 1; i >= band.first; i--) {
    out.push(i);
  }
  return out;
}

/**
 * A card not drawn yet: its path, and while its record is on its way or could not be fetched,
 * that or why.
 */
const CardPlaceholder = memo(function CardPlaceholder(props: { file: MergeFilePreview; height: number; fetching: boolean; error: string | undefined }) {
  const { file, height, fetching, error } = props;
  const t = useTranslate();
  return (
    <div data-testid="merge-card-placeholder" data-path={file.path} style={{ height }} className="pb-3">
      <div className="h-full overflow-hidden rounded border border-border bg-bg-secondary">
        <div className="border-b border-border px-3 py-2">
          <div className="truncate text-xs text-text-primary">{file.path}</div>
          <div className="text-[10px] text-red">{t('merge.conflicts', { n: countText(file.conflicts) })}</div>
        </div>
        {error !== undefined ? (
          <div data-testid="merge-card-error" className="select-text px-3 py-2 text-[11px] text-red">
            {t('merge.fileFailed', { error })}
          </div>
        ) : (
          fetching && <div className="px-3 py-2 text-[11px] text-text-muted">{t('merge.fileLoading')}</div>
        )}
      </div>
    </div>
  );
});

/** What the dialog asks of the list: to bring a card into view, and which card is at its top. */
export interface ListHandle {
  reveal: (path: string) => void;
  /** The cards in view, by index among the list's files. */
  inView: () => RowWindow;
}

export interface ConflictListProps {
  /** The scrolling box the list lies in, `position: relative`, so the list's offset is its own. */
  box: HTMLElement | null;
  files: readonly MergeFilePreview[];
  decisions: Decisions;
  /** Why a file's record could not be fetched, by path. */
  failures: Readonly<Record<string, string>>;
  pair: { source: string; target: string };
  onAct: (file: MergeFilePreview, action: CardAction) => void;
  /** The files near the view whose records lack their contents, in list order. */
  onNear: (paths: string[]) => void;
  /** Filled in by the list while it is shown. */
  handle?: MutableRefObject<ListHandle | null>;
}

/**
 * The conflict cards, drawn only near the view of the scrolling box they lie in: a merge can
 * conflict in thousands of files, and a card with its three panes each held the window for all
 * of them. The others are stood in for by spacers of their heights, as drawn or as guessed.
 */
export function ConflictList({ box, files, decisions, failures, pair, onAct, onNear, handle }: ConflictListProps) {
  const list = useRef<HTMLDivElement>(null);
  // Heights of drawn cards by path, gap included; they stand until the card is drawn again.
  const [measured] = useState(() => new Map<string, number>());
  const [measuredRound, setMeasuredRound] = useState(0);
  const heightOf = useCallback(
    (file: MergeFilePreview) => measured.get(file.path) ?? estimateCardHeight(file, cardOf(decisions, file.path)),
    [measured, decisions],
  );
  const starts = useMemo(
    () => itemStarts(files.length, (i) => heightOf(files[i]!)),
    // `measuredRound` stands for the contents of `measured`.
    [files, heightOf, measuredRound],
  );
  const total = starts[files.length]!;

  // Where the box is scrolled and how high it is, where the list starts in it; a scroll that
  // does not change which cards are drawn draws nothing.
  const view = useRef({ scrollTop: 0, height: FALLBACK_HEIGHT, offset: 0 });
  // The height a card may take to be seen whole, for the cards that size themselves to it.
  const [cardRoom, setCardRoom] = useState<number | null>(null);
  const [, setViewRound] = useState(0);
  // The cards drawn by the last drawing; the others of the band wait for the next frames.
  const drawnRef = useRef<ReadonlySet<string>>(new Set());
  // The merge whose cards the list has drawn: a new one opens on a view of its own.
  const drewFor = useRef<object | null>(null);
  const [, setFillRound] = useState(0);
  // The room kept below the last card (see below), and the list's height, as last drawn.
  const roomRef = useRef(0);
  const heightRef = useRef(0);
  const bandOf = useCallback((s: Float64Array, margin = OVERSCAN_PX): RowWindow => {
    const { scrollTop, height, offset } = view.current;
    // Never past the end: a box scrolls no further than its content, whatever was last read.
    const top = Math.min(scrollTop - offset, Math.max(0, s[s.length - 1]! + roomRef.current - height));
    return itemsInBand(s, top - margin, top + height + margin);
  }, []);
  // A card brought into view is held at the top until the cards around it have their heights.
  const hold = useRef<{ path: string; until: number } | null>(null);
  const held = hold.current !== null && performance.now() <= hold.current.until ? hold.current : null;
  const holdIndex = held ? files.findIndex((f) => f.path === held.path) : -1;
  if (holdIndex >= 0) {
    // Drawn where the box is about to be scrolled, so the card comes in the same frame.
    view.current = { ...view.current, scrollTop: view.current.offset + starts[holdIndex]! };
  }
  // Room below the last card: enough for the held card to reach the top, and for the part in
  // view to stay where it is when a card in it grows shorter (a view switch must not move it).
  // The box never scrolls past the content it had, whatever was last read.
  const { scrollTop: seenTop, height: seenHeight, offset: seenOffset } = view.current;
  const seenBottom = Math.min(seenTop - seenOffset + seenHeight, Math.max(seenHeight, heightRef.current));
  const room = Math.max(0, seenBottom - total, holdIndex >= 0 ? starts[holdIndex]! + seenHeight - total : 0);
  roomRef.current = room;
  heightRef.current = total + room;
  const band = bandOf(starts);
  const bandRef = useRef(band);
  bandRef.current = band;
  const startsRef = useRef(starts);
  startsRef.current = starts;
  const filesRef = useRef(files);
  filesRef.current = files;

  useLayoutEffect(() => {
    const el = list.current;
    if (!box || !el) {
      return;
    }
    const redraw = () => {
      const next = bandOf(startsRef.current);
      if (next.first !== bandRef.current.first || next.last !== bandRef.current.last) {
        setViewRound((r) => r + 1);
      }
    };
    // Sizes and the list's place only when laid out anew; a scroll reads its position alone.
    const readSizes = () => {
      view.current = { scrollTop: box.scrollTop, height: box.clientHeight || FALLBACK_HEIGHT, offset: el.offsetTop };
      if (box.clientHeight > 0) {
        setCardRoom(box.clientHeight - ROOM_MARGIN_PX);
      }
      redraw();
    };
    const readScroll = () => {
      view.current = { ...view.current, scrollTop: box.scrollTop };
      redraw();
    };
    readSizes();
    box.addEventListener('scroll', readScroll, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(readSizes);
    resized?.observe(box);
    // What lies above the list moves it.
    for (let above = el.previousElementSibling; above; above = above.previousElementSibling) {
      resized?.observe(above);
    }
    return () => {
      box.removeEventListener('scroll', readScroll);
      resized?.disconnect();
    };
  }, [box, bandOf]);

  useLayoutEffect(() => {
    const el = list.current;
    const held = hold.current;
    if (!box || !el || !held) {
      return;
    }
    const i = files.findIndex((f) => f.path === held.path);
    if (i < 0 || performance.now() > held.until) {
      hold.current = null;
      return;
    }
    if (held.until === Number.POSITIVE_INFINITY) {
      held.until = performance.now() + HOLD_MS;
    }
    const want = view.current.offset + startsRef.current[i]!;
    if (Math.abs(box.scrollTop - want) > 1) {
      box.scrollTop = want;
    }
  });
  useEffect(() => {
    if (!box) {
      return;
    }
    // Any scroll of the user's own lets a held item go.
    return releaseOnInput(box, () => {
      hold.current = null;
    });
  }, [box]);
  useEffect(() => {
    if (!handle) {
      return;
    }
    handle.current = {
      reveal: (path) => {
        const i = filesRef.current.findIndex((f) => f.path === path);
        if (!box || i < 0) {
          return;
        }
        // Held from its first drawing on: a busy moment before it must not cut the hold short.
        hold.current = { path, until: Number.POSITIVE_INFINITY };
        // Drawn at once with the room it needs, then scrolled to by the effect above.
        setViewRound((r) => r + 1);
      },
      inView: () => {
        const { scrollTop, height, offset } = view.current;
        return itemsInBand(startsRef.current, scrollTop - offset, scrollTop - offset + height);
      },
    };
    return () => {
      handle.current = null;
    };
  }, [handle, box]);

  const observer = useMemo(() => {
    if (typeof ResizeObserver === 'undefined') {
      return null;
    }
    return new ResizeObserver((entries) => {
      let changed = false;
      for (const entry of entries) {
        const el = entry.target as HTMLElement;
        const path = el.dataset.card;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? el.getBoundingClientRect().height;
        if (path !== undefined && height > 0 && measured.get(path) !== height) {
          measured.set(path, height);
          changed = true;
        }
      }
      if (changed) {
        setMeasuredRound((r) => r + 1);
      }
    });
  }, [measured]);
  useEffect(() => () => observer?.disconnect(), [observer]);
  const observe = useCallback(
    (el: HTMLDivElement | null) => {
      if (!el || !observer) {
        return;
      }
      observer.observe(el);
      return () => observer.unobserve(el);
    },
    [observer],
  );

  // The band's cards, those in view first. A card is drawn once it has its record, a few new
  // ones a frame: a drag of the scroll bar brings a new set each frame, and drawing them all at
  // once held the window for as long as they took to lay out.
  const visible = bandOf(starts, 0);
  const order = nearestFirst(band, visible);
  const drawnBefore = drawnRef.current;
  const drawn = new Set<string>();
  const budget = drewFor.current === pair ? CARDS_PER_FRAME : FIRST_CARDS;
  let fresh = 0;
  let waiting = false;
  for (const i of order) {
    const file = files[i]!;
    if (file.loaded === false) {
      continue;
    }
    if (drawnBefore.has(file.path) || fresh < budget) {
      fresh += drawnBefore.has(file.path) ? 0 : 1;
      drawn.add(file.path);
    } else {
      waiting = true;
    }
  }
  useLayoutEffect(() => {
    drawnRef.current = drawn;
    if (drawn.size > 0) {
      drewFor.current = pair;
    }
  });
  useEffect(() => {
    if (!waiting) {
      return;
    }
    const next = () => setFillRound((r) => r + 1);
    if (typeof requestAnimationFrame === 'undefined') {
      const id = setTimeout(next, 0);
      return () => clearTimeout(id);
    }
    const id = requestAnimationFrame(next);
    return () => cancelAnimationFrame(id);
  });

  const near = order.map((i) => files[i]!).filter((f) => f.loaded === false && !Object.hasOwn(failures, f.path)).map((f) => f.path);
  const nearKey = near.join('\0');
  useEffect(() => {
    onNear(nearKey === '' ? [] : nearKey.split('\0'));
  }, [nearKey, onNear]);

  const before = band.first;
  const after = files.length - band.last;
  return (
    <CardRoomContext.Provider value={cardRoom}>
    <div ref={list} data-testid="merge-cards" style={{ height: total + room, contain: 'strict' }} className="shrink-0">
      {/* Stand-ins for the cards not drawn above and below the view, one for each run of them. */}
      <div data-testid={before > 0 ? 'merge-card-placeholder' : undefined} data-cards={before} style={{ height: starts[band.first] }} />
      {files.slice(band.first, band.last).map((file) => {
        if (!drawn.has(file.path)) {
          return (
            <CardPlaceholder
              key={file.path}
              file={file}
              height={heightOf(file)}
              fetching={file.loaded === false}
              error={failures[file.path]}
            />
          );
        }
        return (
          <div key={file.path} ref={observe} data-card={file.path} className="pb-3">
            <ConflictCard
              file={file}
              resolution={decisions.resolutions[file.path]}
              state={cardOf(decisions, file.path)}
              pair={pair}
              onAct={onAct}
            />
          </div>
        );
      })}
      {after > 0 && <div data-testid="merge-card-placeholder" data-cards={after} style={{ height: total - starts[band.last]! }} />}
    </div>
    </CardRoomContext.Provider>
  );
}
