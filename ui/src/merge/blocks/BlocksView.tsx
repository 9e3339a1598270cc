import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type ReactNode } from 'react';
import type { BlockPick, MergeBlock, MergeBlockSide, MergeFilePreview } from '../../bridge/records';
import { invokeCommand } from '../../bridge/invokeCommand';
import { LineBefore } from '../../diff/LineBefore';
import { useTranslate } from '../../i18n/useTranslate';
import { countText, countValues } from '../../i18n/numbers';
import { useRepositoryStore } from '../../stores/repository';
import { useUiStore } from '../../stores/ui';
import {
  BLOCK_LINE_MAX_CHARS,
  excerptSegments,
  placeholderExcerpt,
  sideLineCounts,
  sideRows,
  sourceExcerpt,
  type BlockSource,
  type ExcerptLine,
  type SideExcerpt,
} from './blockExcerpts';
import { alignSides } from './alignedRows';
import { blockLoaderFor, type FetchBlocks } from './blockLoader';
import { offeredPicks, type PickState } from './blockPicks';
import type { Pane } from '../mergeLogic';
import { nextUndecidedBlock, NEXT_BLOCK_KEY } from '../list/navigation';
import { useItemBand } from '../list/useItemBand';
import { itemsInBand } from '../../views/windowedRows';
import { useHoldAtTop } from '../list/heldInView';

const SIDES: { pane: Pane; title: 'merge.base' | 'merge.ours' | 'merge.theirs' }[] = [
  { pane: 'base', title: 'merge.base' },
  { pane: 'ours', title: 'merge.ours' },
  { pane: 'theirs', title: 'merge.theirs' },
];

const PICK_TEXT = { ours: 'merge.pickOurs', theirs: 'merge.pickTheirs', both: 'merge.pickBoth', base: 'merge.pickBase' } as const;

/** The sides a pick keeps, so their columns can show it. */
const KEPT: Record<BlockPick, readonly Pane[]> = { ours: ['ours'], theirs: ['theirs'], both: ['ours', 'theirs'], base: ['base'] };

/**
 * A block's heading row, its column titles, the room its columns keep for a sideways scroll bar
 * and their padding, its own bottom padding and border, one row of 11 px text and the mark of a
 * block without lines, in px: guesses until drawn.
 */
const HEAD_PX = 30;
const TITLE_PX = 19;
const COLUMN_PX = 6 + 4 + 2;
const PAD_PX = 9;
const ROW_PX = 17.875;
const EMPTY_PX = 8;
/** A monospace cell of 11 px, and the list's and a column's own room beside their text, in px. */
const CHAR_PX = 6.6;
const LIST_SIDE_PX = 18;
const COLUMN_SIDE_PX = 20;

const GUTTER = 'pl-1 pr-2';
const TEXT = 'pr-2';
const IN_BLOCK = 'bg-accent-dim text-text-primary';
const CHANGED = 'rounded-sm bg-accent/40 text-text-primary';
/** A line with no like line in the base: marked as a whole, as one change. */
const ADDED = CHANGED;
/** Where a block without lines in a side would stand: a bar as high as the gap it marks. */
const EMPTY_MARK = 'my-0.5 h-1 bg-accent/40';
/** A row a side has no line for, beside the lines the other sides have there: hatched, never text. */
const FILLER = 'inline-block w-full select-none bg-[repeating-linear-gradient(135deg,transparent_0_4px,rgb(128_128_128/0.12)_4px_6px)]';

function pickButton(pressed: boolean): string {
  return `rounded border px-2 py-0.5 text-[11px] transition-colors ${
    pressed ? 'border-accent bg-accent text-on-accent' : 'border-border text-text-secondary hover:bg-bg-hover'
  }`;
}

/** The mark after a line cut short; not part of the text. */
function clipMark(key: string | number) {
  return (
    <span key={`clip${key}`} className="select-none text-text-muted">
      {' …'}
    </span>
  );
}

/** What one line shows: its part, with what differs marked after a note of what comes before it, or its plain text. */
function lineNodes(l: ExcerptLine, k: number): ReactNode[] {
  const part = l.part;
  if (!part || (part.start === 0 && !part.pieces.some((p) => p.changed))) {
    return l.clipped ? [l.text, clipMark(k)] : [l.text === '' ? ' ' : l.text];
  }
  const nodes: ReactNode[] = [<LineBefore key={`before${k}`} offset={part.before} />];
  part.pieces.forEach((p, j) =>
    nodes.push(
      p.changed ? (
        <span key={`${k}.${j}`} data-testid="changed-span" className={CHANGED}>
          {p.text}
        </span>
      ) : (
        p.text
      ),
    ),
  );
  if (part.pieces.length === 0) {
    nodes.push(' ');
  }
  if (part.clipped) {
    nodes.push(clipMark(k));
  }
  return nodes;
}

/**
 * A segment's lines as text, one a row. A line of the block compared with its partner shows its
 * part with what differs marked, after a note of what comes before it; the few lines cut short
 * get a mark. A block line of the target or the source is an element that says how it reads
 * against the base, an added one marked whole. Other plain lines stay one text, as a thousand
 * blocks are many lines to lay out.
 */
function SegmentText({ lines }: { lines: readonly ExcerptLine[] }) {
  const parts: ReactNode[] = [];
  let plain = '';
  lines.forEach((l, k) => {
    plain += k > 0 ? '\n' : '';
    if (l.filler) {
      parts.push(
        plain,
        <span key={`filler${k}`} data-filler="true" className={FILLER}>
          {' '}
        </span>,
      );
      plain = '';
      return;
    }
    if (l.kind) {
      parts.push(
        plain,
        <span key={`line${k}`} data-line={l.kind} className={l.kind === 'added' ? ADDED : undefined}>
          {lineNodes(l.kind === 'added' ? { ...l, part: undefined } : l, k)}
        </span>,
      );
      plain = '';
      return;
    }
    const part = l.part;
    if (!part || (part.start === 0 && !part.pieces.some((p) => p.changed))) {
      plain += l.text === '' ? ' ' : l.text;
      if (l.clipped) {
        parts.push(plain, clipMark(k));
        plain = '';
      }
      return;
    }
    parts.push(plain, ...lineNodes(l, k));
    plain = '';
  });
  parts.push(plain);
  return <>{parts}</>;
}

/** One line as its own element: a filler, a block line that says how it reads, or plain text. */
function LineCell({ line, k }: { line: ExcerptLine; k: number }) {
  if (line.filler) {
    return <span data-filler="true" className={`${FILLER} h-full`}>{' '}</span>;
  }
  if (line.kind) {
    return (
      <span data-line={line.kind} className={line.kind === 'added' ? ADDED : undefined}>
        {lineNodes(line.kind === 'added' ? { ...line, part: undefined } : line, k)}
      </span>
    );
  }
  return <>{lineNodes(line, k)}</>;
}

/**
 * The three sides with long lines wrapped, in one grid whose rows are shared: a row is as tall
 * as its tallest line, so the lines beside each other stay level however they wrap. Each line
 * holds a bounded part of itself, so a line of megabytes wraps into a few rows, not thousands.
 */
function WrappedSides(props: { excerpt: Record<Pane, SideExcerpt>; titles: string[]; kept: boolean[] }) {
  const t = useTranslate();
  const { excerpt, titles, kept } = props;
  const rows = excerpt.base.lines.length;
  const cells: ReactNode[] = [];
  SIDES.forEach(({ pane }, s) => {
    cells.push(
      <div
        key={`title${pane}`}
        data-side-title={pane}
        style={{ gridColumn: `${2 * s + 1} / span 2`, gridRow: 1 }}
        className={`truncate px-2 py-0.5 text-[10px] ${s > 0 ? 'border-l border-border' : ''} ${kept[s] ? 'bg-accent-dim text-accent' : 'bg-bg-tertiary text-text-muted'}`}
      >
        {titles[s]} · {lineText(t, excerpt[pane].side)}
      </div>,
    );
  });
  for (let r = 0; r < rows; r++) {
    SIDES.forEach(({ pane }, s) => {
      const line = excerpt[pane].lines[r]!;
      const tint = line.inBlock ? IN_BLOCK : '';
      cells.push(
        <div key={`n${r}.${s}`} data-gutter style={{ gridRow: r + 2, gridColumn: 2 * s + 1 }} className={`${GUTTER} select-none text-right text-text-muted ${s > 0 ? 'border-l border-border' : ''} ${tint}`}>
          {line.filler ? ' ' : line.number}
        </div>,
        <div key={`t${r}.${s}`} data-side={pane} data-in-block={line.inBlock ? 'true' : undefined} style={{ gridRow: r + 2, gridColumn: 2 * s + 2 }} className={`${TEXT} min-w-0 whitespace-pre-wrap break-words [overflow-wrap:anywhere] ${tint}`}>
          <LineCell line={line} k={r} />
        </div>,
      );
    });
  }
  return (
    <div data-testid="block-wrapped" className="grid py-0.5 font-mono text-[11px] leading-relaxed text-text-secondary" style={{ gridTemplateColumns: 'repeat(3, auto minmax(0, 1fr))' }}>
      {cells}
    </div>
  );
}

/**
 * Which part of their lines a side's block lines show: columns that show the same part scroll
 * sideways together.
 */
function partKey(excerpt: SideExcerpt): string {
  const starts = excerpt.lines.filter((l) => l.inBlock).map((l) => l.part?.start ?? 0);
  return starts.every((s) => s === 0) ? '0' : starts.join(',');
}

/**
 * One side of a block: its line numbers beside its lines, the block's own marked. Lines do not
 * wrap (a long one scrolls sideways), so the three sides stay row for row; and each run of
 * context or block lines is one element, as a thousand blocks are many lines to lay out while
 * the list scrolls. The lines always keep room for their scroll bar, so a block is as high
 * before its lines are there as after.
 */
function SideColumn(props: {
  excerpt: SideExcerpt;
  title: string;
  kept: boolean;
  pane: Pane;
  scroller: (el: HTMLDivElement | null) => void;
  onScroll: () => void;
}) {
  const t = useTranslate();
  const { excerpt, title, kept, pane, scroller, onScroll } = props;
  const segments = excerptSegments(excerpt);
  return (
    <div className="min-w-0" data-side={pane}>
      <div className={`truncate px-2 py-0.5 text-[10px] ${kept ? 'bg-accent-dim text-accent' : 'bg-bg-tertiary text-text-muted'}`}>
        {title} · {lineText(t, excerpt.side)}
      </div>
      <div className="flex py-0.5 font-mono text-[11px] leading-relaxed text-text-secondary">
        <div data-gutter className="shrink-0 select-none whitespace-pre text-right text-text-muted">
          {segments.map((seg, k) =>
            seg.kind === 'empty' ? (
              <div key={k} className={EMPTY_MARK} />
            ) : (
              <div key={k} className={seg.kind === 'block' ? `${GUTTER} ${IN_BLOCK}` : GUTTER}>
                {seg.numbers}
              </div>
            ),
          )}
        </div>
        <div ref={scroller} onScroll={onScroll} tabIndex={0} role="region" aria-label={title} className="min-w-0 flex-1 overflow-x-scroll">
          <div data-lines className="inline-block min-w-full whitespace-pre">
            {segments.map((seg, k) =>
              seg.kind === 'empty' ? (
                <div key={k} data-testid="block-empty-side" className={EMPTY_MARK} />
              ) : (
                <div
                  key={k}
                  data-testid={seg.kind === 'block' && seg.lines.every((l) => l.filler) ? 'block-empty-side' : undefined}
                  data-in-block={seg.kind === 'block' ? 'true' : undefined}
                  className={seg.kind === 'block' ? `${TEXT} ${IN_BLOCK}` : TEXT}
                >
                  <SegmentText lines={seg.lines} />
                </div>
              ),
            )}
          </div>
        </div>
      </div>
    </div>
  );
}

function lineText(t: ReturnType<typeof useTranslate>, side: MergeBlockSide): string {
  return side.count > 0
    ? t('merge.regionLines', countValues({ first: side.line, last: side.line + side.count - 1 }))
    : t('merge.regionNoLines', { line: countText(side.line) });
}

/**
 * One conflict block: where it is, its lines in the three sides, and the picks it offers. Until
 * its lines are there (`source` null) the sides show the numbers of the lines they will hold,
 * with blank rows in place of the text, and the picks already work.
 */
const BlockItem = memo(function BlockItem(props: {
  block: MergeBlock;
  source: BlockSource | null;
  /** Why the block's lines could not be fetched. */
  failure: string | null;
  lineCounts: Partial<Record<Pane, number>>;
  paneChars: number;
  /** Long lines wrap, the three sides' rows growing together. */
  wrap: boolean;
  /** The base was made from several common ancestors and may hold conflict markers of its own. */
  madeBase: boolean;
  index: number;
  total: number;
  pick: BlockPick | null;
  offered: readonly BlockPick[];
  onPick: (index: number, pick: BlockPick) => void;
}) {
  const t = useTranslate();
  const { block, source, failure, lineCounts, paneChars, wrap, madeBase, index, total, pick, offered, onPick } = props;
  // Wrapped, a line shows whole up to its bounded part, so it opens at its change only past half of that.
  const partChars = wrap ? BLOCK_LINE_MAX_CHARS / 2 : paneChars;
  const excerpt = useMemo(
    () =>
      source
        ? sourceExcerpt(source, block, partChars, madeBase)
        : alignSides(
            {
              base: placeholderExcerpt(block.base, lineCounts.base),
              ours: placeholderExcerpt(block.ours, lineCounts.ours),
              theirs: placeholderExcerpt(block.theirs, lineCounts.theirs),
            },
            null,
          ),
    [source, block, partChars, madeBase, lineCounts],
  );
  const scrollers = useRef<(HTMLDivElement | null)[]>([null, null, null]);
  const keys = SIDES.map(({ pane }) => partKey(excerpt[pane]));
  // The element may have shown another block: each block opens at the start of its parts.
  useLayoutEffect(() => {
    for (const el of scrollers.current) {
      if (el) {
        el.scrollLeft = 0;
      }
    }
  }, [index, excerpt]);
  const follow = (from: number) => {
    const el = scrollers.current[from];
    if (!el) {
      return;
    }
    scrollers.current.forEach((other, k) => {
      if (other && k !== from && keys[k] === keys[from] && other.scrollLeft !== el.scrollLeft) {
        other.scrollLeft = el.scrollLeft;
      }
    });
  };
  return (
    <div data-testid="conflict-block" data-item={index} data-block={index} className="border-b border-border pb-2">
      <div className="flex items-center gap-2 px-2 py-1">
        <div className="min-w-0 flex-1 truncate text-[11px] font-medium text-text-primary">
          {t('merge.blockHeading', { n: countText(index + 1), total: countText(total) })}
          {failure !== null && (
            <span data-testid="block-fetch-error" className="ml-2 font-normal text-red">
              {failure}
            </span>
          )}
        </div>
        {offered.map((p) => (
          <button
            key={p}
            type="button"
            data-testid={`block-pick-${p}`}
            aria-pressed={pick === p ? 'true' : 'false'}
            className={pickButton(pick === p)}
            onClick={() => onPick(index, p)}
          >
            {t(PICK_TEXT[p])}
          </button>
        ))}
      </div>
      {source?.cut && (
        <div data-testid="block-cut-note" className="truncate px-2 pb-1 text-[11px] text-amber">
          {t('merge.blockLinesCut')}
        </div>
      )}
      <div
        data-testid={source ? undefined : 'block-placeholder'}
        className={`mx-2 overflow-hidden rounded border border-border ${wrap ? '' : 'grid grid-cols-3 divide-x divide-border'} ${source ? 'bg-bg-primary' : 'bg-bg-tertiary/40'}`}
      >
        {wrap ? (
          <WrappedSides excerpt={excerpt} titles={SIDES.map(({ title }) => t(title))} kept={SIDES.map(({ pane }) => pick !== null && KEPT[pick].includes(pane))} />
        ) : (
          SIDES.map(({ pane, title }, k) => (
          <SideColumn
            key={pane}
            pane={pane}
            excerpt={excerpt[pane]}
            title={t(title)}
            kept={pick !== null && KEPT[pick].includes(pane)}
            scroller={(el) => {
              scrollers.current[k] = el;
            }}
            onScroll={() => follow(k)}
          />
          ))
        )}
      </div>
    </div>
  );
});

/** The height a block takes, in px, as its placeholder is drawn: its tallest side and its frame. */
function blockGuess(block: MergeBlock, lineCounts: Partial<Record<Pane, number>>): number {
  let tallest = 0;
  for (const { pane } of SIDES) {
    const { rows, empty } = sideRows(block[pane], lineCounts[pane]);
    tallest = Math.max(tallest, rows * ROW_PX + (empty ? EMPTY_PX : 0));
  }
  return HEAD_PX + TITLE_PX + COLUMN_PX + PAD_PX + tallest;
}

/** Where a file's block list stood: the block at its top and how far into it, in px. */
interface Place {
  index: number;
  offset: number;
}

/**
 * Each file's place, kept for as long as the merge it belongs to (`pair`, one object a preview)
 * is shown: the card's list is drawn anew on every view switch and each time the card comes
 * back into the dialog's view.
 */
const placesOf = new WeakMap<object, Map<string, Place>>();

function placesFor(key: object): Map<string, Place> {
  let places = placesOf.get(key);
  if (!places) {
    places = new Map();
    placesOf.set(key, places);
  }
  return places;
}

/** The backend's windows of a record's blocks, for the merge of `pair` in the open repository. */
function blocksFetch(path: string, pair: { source: string; target: string }): FetchBlocks {
  return (first, count) =>
    invokeCommand('lirn_merge_blocks', { path: useRepositoryStore.getState().repoPath, source: pair.source, target: pair.target, file: path, first, count });
}

/**
 * A file's conflict blocks one below the other, each with its picks, and above them how many
 * are decided and the two buttons that decide them all. Only the blocks near the list's view
 * are drawn: a file can hold thousands. Of a cut file, whose record carries the lines of only
 * its first blocks, the others' lines are fetched (`pair` names the merge) as they come near.
 */
export const BlocksView = memo(function BlocksView(props: {
  file: MergeFilePreview;
  pair?: { source: string; target: string };
  state: PickState;
  onPick: (index: number, pick: BlockPick) => void;
  onAll: (pick: BlockPick) => void;
  /** Said in place of the count of picks while another act than the picks decides the file. */
  decidedWhole?: string | null;
  /** The list takes the height its card leaves it (the card's own is bounded), not a fixed one. */
  fill?: boolean;
}) {
  const t = useTranslate();
  const { file, pair, state, onPick, onAll, decidedWhole, fill = false } = props;
  const source = pair?.source;
  const target = pair?.target;
  const loader = useMemo(
    () => blockLoaderFor(file, source !== undefined && target !== undefined ? blocksFetch(file.path, { source, target }) : null),
    [file, source, target],
  );
  useSyncExternalStore(loader.subscribe, loader.getVersion);
  const { placement } = loader;
  const blocks = file.blocks ?? [];
  const lineCounts = useMemo(() => sideLineCounts(file, placement), [file, placement]);
  const offered = useMemo(() => offeredPicks(file), [file]);
  const box = useRef<HTMLDivElement>(null);
  const guesses = useMemo(() => Float64Array.from(blocks, (b) => blockGuess(b, lineCounts)), [blocks, lineCounts]);
  const guess = useCallback((k: number) => guesses[k]!, [guesses]);
  const wrap = useUiStore((s) => s.mergeWrap);
  // Wrapped lines make other heights: the drawn ones are measured afresh.
  const identity = useMemo(() => ({ file, wrap }), [file, wrap]);
  const { band, starts, width } = useItemBand(box, blocks.length, guess, identity);
  useEffect(() => loader.want(band.first, band.last), [loader, band.first, band.last]);
  // Characters a pane shows: its third of the list, less its line numbers and padding.
  const digits = String(Math.max(1, ...Object.values(lineCounts))).length;
  const paneChars = Math.max(8, Math.floor(((width - LIST_SIDE_PX) / 3 - COLUMN_SIDE_PX) / CHAR_PX) - digits);
  // "Next undecided conflict": the block after the one at the top of the list, held at the top
  // while the blocks around it are drawn, as their heights replace the guesses. A list drawn
  // anew is held the same way at the place it last stood.
  const places = placesFor(pair ?? file);
  const hold = useRef<{ index: number; offset: number; until: number } | null>(null);
  const heldFor = useRef<string | null>(null);
  if (heldFor.current !== file.path) {
    heldFor.current = file.path;
    const place = places.get(file.path);
    hold.current = place && place.index < blocks.length ? { ...place, until: Number.POSITIVE_INFINITY } : null;
  }
  const startsRef = useRef(starts);
  startsRef.current = starts;
  // Read at once, not on the engine's later scroll event: the blocks there are drawn before the frame.
  useHoldAtTop(box, hold, (held) => starts[held.index]! + held.offset, blocks.length);
  // The place is kept as the list scrolls, by the block at its top; while a block is held, it is that block.
  useEffect(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const keep = () => {
      const held = hold.current;
      if (held && performance.now() <= held.until) {
        places.set(file.path, { index: held.index, offset: held.offset });
        return;
      }
      const s = startsRef.current;
      const index = itemsInBand(s, el.scrollTop + 1, el.scrollTop + 2).first;
      places.set(file.path, { index, offset: Math.max(0, el.scrollTop - s[index]!) });
    };
    el.addEventListener('scroll', keep, { passive: true });
    return () => el.removeEventListener('scroll', keep);
  }, [places, file.path, blocks.length]);
  const picksRef = useRef(state.picks);
  picksRef.current = state.picks;
  const nextUndecided = useCallback(() => {
    const el = box.current;
    if (!el) {
      return;
    }
    const s = startsRef.current;
    const top = itemsInBand(s, el.scrollTop + 1, el.scrollTop + 2).first;
    const i = nextUndecidedBlock(picksRef.current, hold.current?.index ?? top);
    if (i < 0) {
      return;
    }
    // Held from its first drawing on: a busy moment before it must not cut the hold short.
    hold.current = { index: i, offset: 0, until: Number.POSITIVE_INFINITY };
    places.set(file.path, { index: i, offset: 0 });
    el.scrollTop = s[i]!;
    // The list itself may lie partly outside the dialog's view of the cards.
    el.scrollIntoView?.({ block: 'nearest' });
  }, [places, file.path]);
  // A focused pick button would, once the list has scrolled, stand for another block: it lets go.
  useLayoutEffect(() => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && box.current?.contains(focused)) {
      focused.blur();
    }
  }, [band.first]);
  const items = [];
  for (let i = band.first; i < band.last; i++) {
    const s = placement.sourceOf[i]!;
    // Keyed by place in the band, not by block: as the list scrolls, the drawn elements take the
    // next blocks' lines instead of being built anew, which in the window's engine cost a fresh
    // style for each and, soon after, collecting the old ones.
    items.push(
      <BlockItem
        key={i - band.first}
        block={blocks[i]!}
        source={s >= 0 ? placement.sources[s]! : null}
        failure={loader.failure(i)}
        lineCounts={lineCounts}
        paneChars={paneChars}
        wrap={wrap}
        madeBase={file.baseConflicted === true}
        index={i}
        total={blocks.length}
        pick={state.picks[i] ?? null}
        offered={offered}
        onPick={onPick}
      />,
    );
  }
  return (
    <div data-testid="conflict-blocks" className={fill ? 'flex min-h-0 flex-col' : undefined}>
      <div className="flex shrink-0 items-center gap-2 border-b border-border px-3 py-1">
        <div data-testid="blocks-decided" data-whole={decidedWhole ? 'true' : undefined} className="min-w-0 flex-1 truncate text-[11px] text-text-secondary">
          {decidedWhole ?? t('merge.blocksDecided', { n: countText(state.decided), total: countText(state.picks.length) })}
        </div>
        <button
          type="button"
          data-testid="block-next-undecided"
          disabled={state.decided === state.picks.length}
          title={t('merge.keyHint', { key: NEXT_BLOCK_KEY.toUpperCase() })}
          className={`${pickButton(false)} disabled:opacity-60`}
          onClick={nextUndecided}
        >
          {t('merge.nextUndecidedBlock')} <kbd className="ml-1 rounded border border-border px-1 text-[10px] text-text-muted">{NEXT_BLOCK_KEY.toUpperCase()}</kbd>
        </button>
        <button type="button" data-testid="blocks-all-ours" className={pickButton(false)} onClick={() => onAll('ours')}>
          {t('merge.allOurs')}
        </button>
        <button type="button" data-testid="blocks-all-theirs" className={pickButton(false)} onClick={() => onAll('theirs')}>
          {t('merge.allTheirs')}
        </button>
      </div>
      {blocks.length > 0 && (
        <div ref={box} data-testid="blocks-list" className={`overflow-y-auto ${fill ? 'min-h-0' : 'max-h-[420px]'}`}>
          {/* The drawn blocks in a box of the whole list's height that is laid out on its own:
              a block coming or going then never makes the engine size the card again. */}
          <div style={{ height: starts[blocks.length], contain: 'strict' }}>
            <div style={{ height: starts[band.first] }} />
            {items}
          </div>
        </div>
      )}
    </div>
  );
});
