import { useMemo, type CSSProperties } from 'react';
import type { DiffLine } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { LINE_BEFORE_COLUMNS, LineBefore } from './LineBefore';
import { LINE_GOES_ON_COLUMNS, LineGoesOn } from './LineGoesOn';
import { RowPool, useRowsAfterFirstPaint } from './RowPool';
import { buildLineDiffRows, lengthGoingOn, lineNumberDigits, linePieces, shownPieces, shownText, type LineDiffRow } from './rows';
import { wrappedLines } from './rowWindow';

// The number columns are as wide as the longest line number needs, at least 3rem (--number-width, set by the view).
const ROW = 'grid grid-cols-[var(--number-width)_var(--number-width)_1.5rem_minmax(0,1fr)]';
const NUMBER = 'select-none border-r border-border/60 pr-2 text-right text-text-muted';
const TEXT = 'select-text whitespace-pre-wrap break-all pr-4';

// A row sits on its colour's dim token at 80 %. The dim tokens are their colour at 15 % and
// Chromium 102 cannot scale a token's own alpha (no color-mix()), so the row takes the
// colour's channel twin at 0.15 × 0.8 = 0.12.
const TONES = {
  insert: { row: 'bg-green/[0.12] text-green', sign: 'text-green', mark: 'bg-green/25 text-green', char: '+' },
  delete: { row: 'bg-red/[0.12] text-red', sign: 'text-red', mark: 'bg-red/25 text-red', char: '-' },
  equal: { row: 'text-text-secondary', sign: 'text-text-muted', mark: '', char: ' ' },
} as const;

function LineRow({ row }: { row: Extract<LineDiffRow, { type: 'line' }> }) {
  const { line } = row;
  const tone = TONES[line.tag];
  const pieces = shownPieces(linePieces(row));
  const goesOn = lengthGoingOn(line);
  return (
    <div className={`${ROW} ${tone.row}`} data-tag={line.tag}>
      <span className={NUMBER}>{line.old_lineno ?? ''}</span>
      <span className={NUMBER}>{line.new_lineno ?? ''}</span>
      <span className={`select-none text-center ${tone.sign}`}>{tone.char}</span>
      <span className={TEXT} data-wrap>
        <LineBefore offset={line.line_offset} />
        {pieces.some((p) => p.changed)
          ? pieces.map((p, i) =>
              p.changed ? (
                <span key={i} className={tone.mark} data-testid="changed-span">
                  {p.text}
                </span>
              ) : (
                p.text
              ),
            )
          : shownText(line.value)}
        <LineGoesOn length={goesOn} />
      </span>
    </div>
  );
}

const LINE_PX = 20;
/** A fold row: 11 px text on the rows' 20 px line, 4 px above and below. */
const FOLD_PX = 28;

function estimate(row: LineDiffRow, columns: number): number {
  if (row.type === 'collapsed') {
    return FOLD_PX;
  }
  const note = (row.line.line_length === undefined ? 0 : LINE_GOES_ON_COLUMNS) + (row.line.line_offset ? LINE_BEFORE_COLUMNS : 0);
  return LINE_PX * wrappedLines(row.line.value, columns, note);
}

/**
 * The numbered two-column line diff with folded unchanged runs (and the runs a big text's
 * record left out). `cut`: the record left changed rows out, so its blocks pair old and new
 * lines in order.
 */
/** `label` names the rows' own Tab stop, from which long lines scroll sideways by keys. */
export function LineDiff(props: { lines: readonly DiffLine[]; cut?: boolean; label?: string }) {
  const t = useTranslate();
  const lines = useRowsAfterFirstPaint(props.lines);
  const cut = props.cut ?? false;
  const rows = useMemo(() => buildLineDiffRows(lines, { pairBlocks: cut }), [lines, cut]);
  const digits = useMemo(() => lineNumberDigits(lines), [lines]);
  const render = (row: LineDiffRow) =>
    row.type === 'collapsed' ? (
      <div className={`${ROW} bg-bg-tertiary/60 text-text-muted`} data-testid="fold-row">
        <span className={NUMBER} />
        <span className={NUMBER} />
        <span />
        <span className="py-1 text-[11px]">{t('diff.collapsedLines', { n: row.count })}</span>
      </div>
    ) : (
      <LineRow row={row} />
    );
  return (
    <div
      className="overflow-x-auto font-mono text-[12px] leading-5"
      data-testid="line-diff"
      tabIndex={0}
      role="region"
      aria-label={props.label}
      style={{ '--number-width': `max(3rem, calc(${digits}ch + 0.75rem))` } as CSSProperties}
    >
      <div className="min-w-full">
        <RowPool rows={rows} estimate={estimate} render={render} />
      </div>
    </div>
  );
}
