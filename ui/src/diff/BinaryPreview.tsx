import { useMemo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { fileExtension, NO_EXTENSION_TYPE, sideBytes } from './binary';
import { HexView } from './HexView';
import { formatBytes } from './sizeText';

/** One side of a file as bytes, under a bar naming its type and size. */
export function BinaryPreview(props: { path: string; text: string | null; base64: string | null }) {
  const t = useTranslate();
  const bytes = useMemo(() => sideBytes(props.text, props.base64), [props.text, props.base64]);
  if (!bytes) {
    return <div className="p-4 text-[12px] text-text-muted">{t('diff.binary')}</div>;
  }
  const type = fileExtension(props.path).toUpperCase() || NO_EXTENSION_TYPE;
  const bar = <span className="mx-2 text-border">|</span>;
  return (
    <div className="flex flex-col gap-3 p-4" data-testid="binary-preview">
      <div className="rounded border border-border bg-bg-secondary px-3 py-2 text-[12px] text-text-secondary">
        <span className="text-text-muted">{t('diff.binaryFile')}</span>
        {bar}
        <span className="font-mono text-text-primary">{type}</span>
        {bar}
        <span>{t('diff.binarySize', { size: formatBytes(bytes.length) })}</span>
      </div>
      <HexView title={t('diff.binaryContent')} bytes={bytes} />
    </div>
  );
}
