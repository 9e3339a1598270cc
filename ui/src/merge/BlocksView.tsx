import { memo, useCallback, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import type { BlockPick, MergeBlockSide, MergeFilePreview } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { blockExcerpt, blockRows, excerptSegments, placeBlocks, type BlockPlacement, type ExcerptLine, type SideExcerpt } from './blockExcerpts';
import { offeredPicks, type PickState } from './blockPicks';
import type { Pane } from './mergeLogic';
import { useItemBand } from './useItemBand';

const SIDES: { pane: Pane; title: 'merge.base' | 'merge.ours' | 'merge.theirs' }[] = [
  { pane: 'base', title: 'merge.base' },
  { pane: 'ours', title: 'merge.ours' },
  { pane: 'theirs', title: 'merge.theirs' },
];

const PICK_TEXT = { ours: 'merge.pickOurs', theirs: 'merge.pickTheirs', both: 'merge.pickBoth', base: 'merge.pickBase' } as const;

/** The sides a pick keeps, so their columns can show it. */
const KEPT: Record<BlockPick, readonly Pane[]> = { ours: ['ours'], theirs: ['theirs'], both: ['ours', 'theirs'], base: ['base'] };

/** A block's heading row, its column titles, its padding and one row of 11 px text, in px. */
const HEAD_PX = 30;
const TITLE_PX = 19;
const PAD_PX = 9;
const ROW_PX = 17.875;

const GUTTER = 'pl-1 pr-2';
const TEXT = 'pr-2';
const IN_BLOCK = 'bg-accent-dim text-text-primary';
/** Where a block without lines in a side would stand: a bar as high as the gap it marks. */
const EMPTY_MARK = 'my-0.5 h-1 bg-accent/40';

function pickButton(pressed: boolean): string {
  return `rounded border px-2 py-0.5 text-[11px] transition-colors ${
    pressed ? 'border-accent bg-accent text-white' : 'border-border text-text-secondary hover:bg-bg-hover'
  }`;
}

/** A segment's lines as text, one a row; the few cut short get a mark that is not part of the text. */
function SegmentText({ lines }: { lines: readonly ExcerptLine[] }) {
  const parts: ReactNode[] = [];
  let plain = '';
  lines.forEach((l, k) => {
    plain += (k > 0 ? '\n' : '') + (l.text === '' ? ' ' : l.text);
    if (l.clipped) {
      parts.push(plain, <span key={k} className="select-none text-text-muted"> …</span>);
      plain = '';
    }
  });
  parts.push(plain);
  return <>{parts}</>;
}

/**
 * One side of a block: its line numbers beside its lines, the block's own marked. Lines do not
 * wrap (a long one scrolls sideways), so the three sides stay row for row; and each run of
 * context or block lines is one element, as a thousand blocks are many lines to lay out while
 * the list scrolls.
 */
function SideColumn({ excerpt, title, kept, pane }: { excerpt: SideExcerpt; title: string; kept: boolean; pane: Pane }) {
  const t = useTranslate();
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
        <div className="min-w-0 flex-1 overflow-x-auto">
          <div data-lines className="inline-block min-w-full whitespace-pre">
            {segments.map((seg, k) =>
              seg.kind === 'empty' ? (
                <div key={k} data-testid="block-empty-side" className={EMPTY_MARK} />
              ) : (
                <div key={k} data-in-block={seg.kind === 'block' ? 'true' : undefined} className={seg.kind === 'block' ? `${TEXT} ${IN_BLOCK}` : TEXT}>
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
    ? t('merge.regionLines', { first: side.line, last: side.line + side.count - 1 })
    : t('merge.regionNoLines', { line: side.line });
}

/** One conflict block: where it is, its lines in the three sides, and the picks it offers. */
const BlockItem = memo(function BlockItem(props: {
  file: MergeFilePreview;
  placement: BlockPlacement;
  /** The block's place among those the list shows. */
  item: number;
  index: number;
  pick: BlockPick | null;
  offered: readonly BlockPick[];
  onPick: (index: number, pick: BlockPick) => void;
}) {
  const t = useTranslate();
  const { file, placement, item, index, pick, offered, onPick } = props;
  const excerpt = useMemo(() => blockExcerpt(file, placement, index), [file, placement, index]);
  if (!excerpt) {
    return null;
  }
  return (
    <div data-testid="conflict-block" data-item={item} data-block={index} className="border-b border-border pb-2">
      <div className="flex items-center gap-2 px-2 py-1">
        <div className="min-w-0 flex-1 truncate text-[11px] font-medium text-text-primary">
          {t('merge.blockHeading', { n: index + 1, total: file.blocks?.length ?? 0 })}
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
      <div className="mx-2 grid grid-cols-3 divide-x divide-border overflow-hidden rounded border border-border bg-bg-primary">
        {SIDES.map(({ pane, title }) => (
          <SideColumn key={pane} pane={pane} excerpt={excerpt[pane]} title={t(title)} kept={pick !== null && KEPT[pick].includes(pane)} />
        ))}
      </div>
    </div>
  );
});

/**
 * A file's conflict blocks one below the other, each with its picks, and above them how many
 * are decided and the two buttons that decide them all. Only the blocks near the list's view
 * are drawn: a file can hold a thousand.
 */
export const BlocksView = memo(function BlocksView(props: {
  file: MergeFilePreview;
  state: PickState;
  onPick: (index: number, pick: BlockPick) => void;
  onAll: (pick: BlockPick) => void;
}) {
  const t = useTranslate();
  const { file, state, onPick, onAll } = props;
  const placement = useMemo(() => placeBlocks(file), [file]);
  const offered = useMemo(() => offeredPicks(file), [file]);
  const shown = useMemo(() => {
    const out: number[] = [];
    placement.sourceOf.forEach((s, i) => {
      if (s >= 0) {
        out.push(i);
      }
    });
    return out;
  }, [placement]);
  const box = useRef<HTMLDivElement>(null);
  // One row per line until drawn: guessing wraps would need every block's text read up front.
  const guesses = useMemo(() => Float64Array.from(shown, (i) => HEAD_PX + TITLE_PX + PAD_PX + blockRows(file.blocks![i]!) * ROW_PX), [file, shown]);
  const guess = useCallback((k: number) => guesses[k]!, [guesses]);
  const { band, starts } = useItemBand(box, shown.length, guess, shown);
  // A focused pick button would, once the list has scrolled, stand for another block: it lets go.
  useLayoutEffect(() => {
    const focused = document.activeElement;
    if (focused instanceof HTMLElement && box.current?.contains(focused)) {
      focused.blur();
    }
  }, [band.first]);
  const items = [];
  for (let k = band.first; k < band.last; k++) {
    const i = shown[k]!;
    // Keyed by place in the band, not by block: as the list scrolls, the drawn elements take the
    // next blocks' lines instead of being built anew, which in the window's engine cost a fresh
    // style for each and, soon after, collecting the old ones.
    items.push(<BlockItem key={k - band.first} file={file} placement={placement} item={k} index={i} pick={state.picks[i] ?? null} offered={offered} onPick={onPick} />);
  }
  // Items carry their index in the file; the band counts shown blocks.
  return (
    <div data-testid="conflict-blocks">
      <div className="flex items-center gap-2 border-b border-border px-3 py-1.5">
        <div data-testid="blocks-decided" className="min-w-0 flex-1 truncate text-[11px] text-text-secondary">
          {t('merge.blocksDecided', { n: state.decided, total: state.picks.length })}
        </div>
        <button type="button" data-testid="blocks-all-ours" className={pickButton(false)} onClick={() => onAll('ours')}>
          {t('merge.allOurs')}
        </button>
        <button type="button" data-testid="blocks-all-theirs" className={pickButton(false)} onClick={() => onAll('theirs')}>
          {t('merge.allTheirs')}
        </button>
      </div>
      {shown.length > 0 && (
        <div ref={box} data-testid="blocks-list" className="max-h-[420px] overflow-y-auto">
          {/* The drawn blocks in a box of the whole list's height that is laid out on its own:
              a block coming or going then never makes the engine size the card again. */}
          <div style={{ height: starts[shown.length], contain: 'strict' }}>
            <div style={{ height: starts[band.first] }} />
            {items}
          </div>
        </div>
      )}
      {placement.notShown > 0 && (
        <div data-testid="blocks-not-shown" className="border-t border-border px-3 py-1.5 text-[11px] text-text-muted">
          {t('merge.blocksNotShown', { n: placement.notShown })}
        </div>
      )}
    </div>
  );
});
