import { useMemo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { base64ByteLength, base64Bytes, byteSide, fileExtension, NO_EXTENSION_TYPE, sideBytes } from './binary';
import { HEX_MAX_BYTES } from './hex';
import { HexView } from './HexView';
import { formatBytes } from './sizeText';

/**
 * One side of a file as bytes, under a bar naming its type and size. `size` is the whole
 * side's size when the record carries only some of its bytes, and `offset` where they begin.
 */
export function BinaryPreview(props: { path: string; text: string | null; base64: string | null; size?: number | null; offset?: number }) {
  const t = useTranslate();
  const { text, base64, size, offset } = props;
  // A whole side sent as base64 is decoded only as far as its view shows.
  const side = useMemo(
    () =>
      base64 !== null && size == null
        ? byteSide(base64Bytes(base64, 0, HEX_MAX_BYTES), base64ByteLength(base64))
        : byteSide(sideBytes(text, base64), size, offset),
    [text, base64, size, offset],
  );
  if (!side) {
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
        <span>{t('diff.binarySize', { size: formatBytes(side.size) })}</span>
      </div>
      <HexView title={t('diff.binaryContent')} side={side} />
    </div>
  );
}
