import { Fragment, useMemo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import type { ByteSide } from './binary';
import { HEX_MAX_BYTES, hexLines, type HexTone } from './hex';
import { formatBytes } from './sizeText';

// Amber dim (15 %) at 40 %, from the channel twin: Chromium 102 has no color-mix().
const TONE_CLASS: Record<HexTone, string | undefined> = {
  muted: 'text-text-muted',
  plain: undefined,
  mark: 'bg-amber/[0.06] text-amber',
};

/**
 * One panel of bytes: the first of `side`'s bytes, under the whole side's size. `compared`
 * undefined: nothing marked; null: the compared side is absent and every byte is marked;
 * bytes: positions that differ are marked (the compared side's first bytes suffice, since
 * only the first bytes are shown).
 */
export function HexView(props: { title: string; side: ByteSide | null; compared?: Uint8Array | null }) {
  const t = useTranslate();
  const { title, side, compared } = props;
  const bytes = side?.bytes ?? null;
  const lines = useMemo(() => (bytes ? hexLines(bytes, compared) : []), [bytes, compared]);
  return (
    <div className="overflow-hidden rounded border border-border bg-bg-secondary" data-testid="hex-view">
      <div className="flex items-center justify-between gap-3 border-b border-border px-3 py-2">
        <span className="truncate text-[12px] font-medium text-text-primary">{title}</span>
        <span className="shrink-0 text-[10px] text-text-muted">
          {side ? formatBytes(side.size) : t('diff.binaryMissing')}
        </span>
      </div>
      {side ? (
        <pre className="m-0 max-h-[360px] select-text overflow-auto whitespace-pre p-3 font-mono text-[11px] leading-5 text-text-secondary">
          {/* Unmarked text goes in as bare text: fewer elements keep the page's style and layout work small. */}
          {lines.map((line, i) => (
            <Fragment key={line.offset}>
              {i > 0 && '\n'}
              {line.segments.map((s, k) => {
                // A run of spaces looks the same in any colour.
                const tone = s.text.trim() === '' ? undefined : TONE_CLASS[s.tone];
                return tone ? (
                  <span key={k} className={tone}>
                    {s.text}
                  </span>
                ) : (
                  s.text
                );
              })}
            </Fragment>
          ))}
          {side.size > HEX_MAX_BYTES && (
            <span className="text-text-muted">{'\n' + t('diff.binaryTruncated', { n: HEX_MAX_BYTES })}</span>
          )}
        </pre>
      ) : (
        <div className="p-3 text-[12px] text-text-muted">{t('diff.binaryMissing')}</div>
      )}
    </div>
  );
}
