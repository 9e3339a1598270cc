import { useMemo } from 'react';
import type { DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { countDifferingBytes, sideBytes } from './binary';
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
  const oldBytes = useMemo(() => sideBytes(file.old_content, file.old_content_base64), [file]);
  const newBytes = useMemo(() => sideBytes(file.new_content, file.new_content_base64), [file]);
  const differing = useMemo(() => countDifferingBytes(oldBytes, newBytes), [oldBytes, newBytes]);
  if (!oldBytes && !newBytes) {
    return <div className="p-4 text-[12px] text-text-muted">{t('diff.binary')}</div>;
  }
  return (
    <div className="flex flex-col gap-3 p-4" data-testid="binary-diff">
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-3">
        <SummaryCell label={t('diff.binaryBefore')} value={oldBytes ? formatBytes(oldBytes.length) : '-'} />
        <SummaryCell label={t('diff.binaryAfter')} value={newBytes ? formatBytes(newBytes.length) : '-'} />
        <SummaryCell label={t('diff.binaryChanged')} value={t('diff.binaryChangedBytes', { n: differing })} />
      </div>
      <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
        <HexView title={t('diff.binaryBefore')} bytes={oldBytes} compared={newBytes} />
        <HexView title={t('diff.binaryAfter')} bytes={newBytes} compared={oldBytes} />
      </div>
    </div>
  );
}
