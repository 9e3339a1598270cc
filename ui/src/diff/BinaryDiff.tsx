import { useMemo } from 'react';
import type { DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { byteComparison } from './binary';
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

/** Both sides of a file as bytes, with the sizes and the count of differing positions. */
export function BinaryDiff({ file }: { file: DiffFileResult }) {
  const t = useTranslate();
  const sides = useMemo(() => byteComparison(file), [file]);
  const { old: before, new: after } = sides;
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
      <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
        <HexView title={t('diff.binaryBefore')} side={before} compared={after?.bytes ?? null} />
        <HexView title={t('diff.binaryAfter')} side={after} compared={before?.bytes ?? null} />
      </div>
    </div>
  );
}
