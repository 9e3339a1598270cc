import { useMemo, type CSSProperties } from 'react';
import type { DiffLine } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { ChunkedRows, useRowsAfterFirstPaint } from './ChunkedRows';
import { buildAnnotatedRows, lineNumberDigits, replacePieces, shownText, withoutEnding, type AnnotatedRow } from './rows';

const INSERTED = 'rounded-sm bg-green-dim px-0.5 text-green';
const DELETED = 'rounded-sm bg-red-dim px-0.5 text-red line-through decoration-red/70';

function RowText({ row }: { row: Exclude<AnnotatedRow, { type: 'skip' }> }) {
  switch (row.type) {
    case 'equal':
      return <>{shownText(row.text)}</>;
    case 'insert':
      return <span className={INSERTED}>{shownText(row.text)}</span>;
    case 'delete':
      return <span className={DELETED}>{shownText(row.text)}</span>;
    case 'replace': {
      const p = replacePieces(row.deleted, row.inserted);
      if (p.kind === 'whole') {
        return (
          <>
            <span className={DELETED}>{shownText(p.deleted)}</span>
            <span className="mx-1 select-none text-text-muted">→</span>
            <span className={INSERTED}>{shownText(p.inserted)}</span>
          </>
        );
      }
      return (
        <>
          {p.prefix}
          <span className={DELETED}>{withoutEnding(p.deleted)}</span>
          <span className={INSERTED}>{withoutEnding(p.inserted)}</span>
          {withoutEnding(p.suffix)}
        </>
      );
    }
  }
}

/** Every line with one number column; a deleted line met by an inserted one reads as one replace row. */
export function AnnotatedDiff(props: { lines: readonly DiffLine[] }) {
  const t = useTranslate();
  const lines = useRowsAfterFirstPaint(props.lines);
  const rows = useMemo(() => buildAnnotatedRows(lines), [lines]);
  const digits = useMemo(() => lineNumberDigits(lines), [lines]);
  return (
    <div
      className="overflow-x-auto p-4 font-mono text-[12px] leading-6 text-text-secondary"
      data-testid="annotated-diff"
      style={{ '--number-width': `max(3rem, calc(${digits}ch + 0.75rem))` } as CSSProperties}
    >
      <ChunkedRows
        rows={rows}
        rowHeight={24}
        render={(row, i) =>
          row.type === 'skip' ? (
            <div key={i} className="grid grid-cols-[var(--number-width)_minmax(0,1fr)] bg-bg-tertiary/60 text-text-muted" data-row="skip" data-testid="fold-row">
              <span />
              <span className="text-[11px]">{t('diff.collapsedLines', { n: row.count })}</span>
            </div>
          ) : (
            <div key={i} className="grid grid-cols-[var(--number-width)_minmax(0,1fr)]" data-row={row.type}>
              <span className="select-none pr-3 text-right text-text-muted">{row.lineno ?? ''}</span>
              <span className="select-text whitespace-pre-wrap break-all">
                <RowText row={row} />
              </span>
            </div>
          )
        }
      />
    </div>
  );
}
