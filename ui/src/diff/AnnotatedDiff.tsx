import { useMemo, type CSSProperties } from 'react';
import type { DiffLine } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { LINE_BEFORE_COLUMNS, LineBefore } from './LineBefore';
import { LINE_GOES_ON_COLUMNS, LineGoesOn } from './LineGoesOn';
import { RowPool, useRowsAfterFirstPaint } from './RowPool';
import { buildAnnotatedRows, lineNumberDigits, replacePartRuns, replacePieces, shownText, withoutEnding, type AnnotatedRow } from './rows';
import { wrappedLines } from './rowWindow';

const INSERTED = 'rounded-sm bg-green-dim px-0.5 text-green';
const DELETED = 'rounded-sm bg-red-dim px-0.5 text-red line-through decoration-red/70';

function RowText({ row }: { row: Exclude<AnnotatedRow, { type: 'skip' }> }) {
  switch (row.type) {
    case 'equal':
      return (
        <>
          <LineBefore offset={row.offset} />
          {shownText(row.text)}
          <LineGoesOn length={row.length} />
        </>
      );
    case 'insert':
      return (
        <>
          <LineBefore offset={row.offset} />
          <span className={INSERTED}>{shownText(row.text)}</span>
          <LineGoesOn length={row.length} />
        </>
      );
    case 'delete':
      return (
        <>
          <LineBefore offset={row.offset} />
          <span className={DELETED}>{shownText(row.text)}</span>
          <LineGoesOn length={row.length} />
        </>
      );
    case 'replace': {
      const runs = replacePartRuns(row);
      if (runs) {
        return (
          <>
            <LineBefore offset={row.insertedOffset} />
            {runs.map((r, i) =>
              r.kind === 'same' ? r.text : r.kind === 'del' ? (
                <span key={i} data-testid="deleted-run" className={DELETED}>
                  {r.text}
                </span>
              ) : (
                <span key={i} data-testid="inserted-run" className={INSERTED}>
                  {r.text}
                </span>
              ),
            )}
            <LineGoesOn length={row.insertedLength ?? row.deletedLength} />
          </>
        );
      }
      // Parts of long lines read as one line only when both begin at the same place in their
      // lines; otherwise each is shown whole with its own notes.
      const aligned = (row.deletedOffset ?? 0) === (row.insertedOffset ?? 0);
      const p = aligned ? replacePieces(row.deleted, row.inserted) : ({ kind: 'whole', deleted: row.deleted, inserted: row.inserted } as const);
      if (p.kind === 'whole') {
        return (
          <>
            <LineBefore offset={row.deletedOffset} />
            <span className={DELETED}>{shownText(p.deleted)}</span>
            <LineGoesOn length={row.deletedLength} />
            <span className="mx-1 select-none text-text-muted">→</span>
            <LineBefore offset={row.insertedOffset} />
            <span className={INSERTED}>{shownText(p.inserted)}</span>
            <LineGoesOn length={row.insertedLength} />
          </>
        );
      }
      return (
        <>
          <LineBefore offset={row.insertedOffset} />
          {p.prefix}
          <span className={DELETED}>{withoutEnding(p.deleted)}</span>
          <span className={INSERTED}>{withoutEnding(p.inserted)}</span>
          {withoutEnding(p.suffix)}
          {/* The row stands for the new line, as its number does. */}
          <LineGoesOn length={row.insertedLength ?? row.deletedLength} />
        </>
      );
    }
  }
}

const LINE_PX = 24;

function estimate(row: AnnotatedRow, columns: number): number {
  const note = (length: number | undefined) => (length === undefined ? 0 : LINE_GOES_ON_COLUMNS);
  const before = (offset: number | undefined) => (offset ? LINE_BEFORE_COLUMNS : 0);
  switch (row.type) {
    case 'skip':
      return LINE_PX;
    case 'replace':
      // The arrow and the marks' padding take about three columns.
      return (
        LINE_PX *
        wrappedLines(
          row.deleted,
          columns,
          row.inserted.length + 3 + note(row.deletedLength) + note(row.insertedLength) + before(row.deletedOffset) + before(row.insertedOffset),
        )
      );
    default:
      return LINE_PX * wrappedLines(row.text, columns, note(row.length) + before(row.offset));
  }
}

/**
 * Every line with one number column; a deleted line met by an inserted one reads as one
 * replace row. `cut`: the record left changed rows out, so its blocks pair old and new lines
 * in order.
 */
/** `label` names the rows' own Tab stop, from which long lines scroll sideways by keys. */
export function AnnotatedDiff(props: { lines: readonly DiffLine[]; cut?: boolean; label?: string }) {
  const t = useTranslate();
  const lines = useRowsAfterFirstPaint(props.lines);
  const cut = props.cut ?? false;
  const rows = useMemo(() => buildAnnotatedRows(lines, { pairBlocks: cut }), [lines, cut]);
  const digits = useMemo(() => lineNumberDigits(lines), [lines]);
  return (
    <div
      className="overflow-x-auto p-4 font-mono text-[12px] leading-6 text-text-secondary"
      data-testid="annotated-diff"
      tabIndex={0}
      role="region"
      aria-label={props.label}
      style={{ '--number-width': `max(3rem, calc(${digits}ch + 0.75rem))` } as CSSProperties}
    >
      <RowPool
        rows={rows}
        estimate={estimate}
        render={(row) =>
          row.type === 'skip' ? (
            <div className="grid grid-cols-[var(--number-width)_minmax(0,1fr)] bg-bg-tertiary/60 text-text-muted" data-row="skip" data-testid="fold-row">
              <span />
              <span className="text-[11px]">{t('diff.collapsedLines', { n: row.count })}</span>
            </div>
          ) : (
            <div className="grid grid-cols-[var(--number-width)_minmax(0,1fr)]" data-row={row.type}>
              <span className="select-none pr-3 text-right text-text-muted">{row.lineno ?? ''}</span>
              <span className="select-text whitespace-pre-wrap break-all" data-wrap>
                <RowText row={row} />
              </span>
            </div>
          )
        }
      />
    </div>
  );
}
