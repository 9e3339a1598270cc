import { useMemo } from 'react';
import type { DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { byteComparison } from './binary';
import { offsetText } from './hex';
import { HexView } from './HexView';
import { formatBytes } from './sizeText';

function SummaryCell(props: { label: string; value: string }) {
  return (
    <div className="rounded border border-border bg-bg-secondary px-3 py-2">
      <div className="text-[10px] text-text-muted">{props.label}</div>
      <div className="mt-1 font-mono text-[12px] text-text-primary">{props.value}</div>
    </div>
  );
}

/**
 * Both sides of a file as bytes, with the sizes, the count of differing positions and where the
 * first one is; the byte views begin near it.
 */
export function BinaryDiff({ file }: { file: DiffFileResult }) {
  const t = useTranslate();
  const sides = useMemo(() => byteComparison(file), [file]);
  const { old: before, new: after } = sides;
  // Sizes that read the same in short form but differ would hide that the file grew or shrank.
  const sameShortSize = !!before && !!after && before.size !== after.size && formatBytes(before.size) === formatBytes(after.size);
  if (!before && !after) {
    return <div className="p-4 text-[12px] text-text-muted">{t('diff.binary')}</div>;
  }
  return (
    <div className="flex flex-col gap-3 p-4" data-testid="binary-diff">
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        <SummaryCell label={t('diff.binaryBefore')} value={before ? formatBytes(before.size) : '-'} />
        <SummaryCell label={t('diff.binaryAfter')} value={after ? formatBytes(after.size) : '-'} />
        <SummaryCell label={t('diff.binaryChanged')} value={t('diff.binaryChangedBytes', { n: sides.differing })} />
      </div>
      {(sides.firstDifference !== null || sameShortSize) && (
        <div className="flex flex-wrap gap-x-4 gap-y-1 text-[11px] text-text-muted">
          {sides.firstDifference !== null && (
            <span data-testid="binary-first-difference">{t('diff.binaryFirstDifference', { offset: offsetText(sides.firstDifference) })}</span>
          )}
          {sameShortSize && before && after && (
            <span data-testid="binary-exact-sizes">
              {t('diff.binaryExactSizes', { n: Math.abs(after.size - before.size), old: before.size, new: after.size })}
            </span>
          )}
        </div>
      )}
      <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
        <HexView title={t('diff.binaryBefore')} side={before} compared={after} start={sides.start} />
        <HexView title={t('diff.binaryAfter')} side={after} compared={before} start={sides.start} />
      </div>
    </div>
  );
}
