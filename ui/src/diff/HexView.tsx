import { Fragment, useDeferredValue, useId, useMemo } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { viewBytes, type ByteSide } from './binary';
import { HEX_MAX_BYTES, hexLines, offsetText, type HexTone } from './hex';
import { formatBytes } from './sizeText';

// Amber dim (15 %) at 40 %, from the channel twin: Chromium 102 has no color-mix().
const TONE_CLASS: Record<HexTone, string | undefined> = {
  muted: 'text-text-muted',
  plain: undefined,
  mark: 'bg-amber/[0.06] text-amber',
};

/**
 * Rows drawn with the panel: its box shows 18 at a time. The rest follow in a render of their
 * own, so that opening several cards of big files does not lay out a thousand rows at once.
 */
const FIRST_HEX_ROWS = 24;

/**
 * One panel of bytes: up to 4,096 of `side`'s bytes from `start` (where the side's bytes
 * begin, unless given), under the whole side's size. `compared` undefined: nothing marked;
 * null: the compared side is absent and every byte is marked; a side: positions that differ
 * from its bytes at the same offsets are marked.
 */
export function HexView(props: { title: string; side: ByteSide | null; compared?: ByteSide | null; start?: number }) {
  const t = useTranslate();
  const { title, side, compared } = props;
  const start = props.start ?? side?.offset ?? 0;
  const shown = useMemo(() => (side ? viewBytes(side, start) : null), [side, start]);
  const lines = useMemo(() => {
    if (!shown) {
      return [];
    }
    const against = compared === undefined ? undefined : compared === null ? null : viewBytes(compared, start);
    return hexLines(shown, against, start);
  }, [shown, compared, start]);
  const firstLines = useMemo(() => lines.slice(0, FIRST_HEX_ROWS), [lines]);
  const drawn = useDeferredValue(lines, firstLines);
  const titleId = useId();
  return (
    <div className="overflow-hidden rounded border border-border bg-bg-secondary" data-testid="hex-view">
      <div className="flex items-center justify-between gap-3 border-b border-border px-3 py-2">
        <span id={titleId} className="truncate text-[12px] font-medium text-text-primary">{title}</span>
        <span className="shrink-0 text-[10px] text-text-muted">
          {side ? formatBytes(side.size) : t('diff.binaryMissing')}
        </span>
      </div>
      {side && start > 0 && (
        <div className="border-b border-border px-3 py-1 text-[10px] text-text-muted" data-testid="hex-range">
          {t('diff.binaryShownFrom', { n: shown?.length ?? 0, offset: offsetText(start), total: side.size })}
        </div>
      )}
      {side ? (
        // A stop of its own: the bytes scroll by keys as well.
        <pre
          tabIndex={0}
          role="region"
          aria-labelledby={titleId}
          className="m-0 max-h-[360px] select-text overflow-auto whitespace-pre p-3 font-mono text-[11px] leading-5 text-text-secondary">
          {/* Unmarked text goes in as bare text: fewer elements keep the page's style and layout work small. */}
          {drawn.map((line, i) => (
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
          {start === 0 && side.size > HEX_MAX_BYTES && (
            <span className="text-text-muted">{'\n' + t('diff.binaryTruncated', { n: HEX_MAX_BYTES })}</span>
          )}
        </pre>
      ) : (
        <div className="p-3 text-[12px] text-text-muted">{t('diff.binaryMissing')}</div>
      )}
    </div>
  );
}
