import { useTranslate } from '../i18n/useTranslate';
import { formatBytes } from './sizeText';

/** Columns the note takes after a shortened line's first part, for estimating row heights. */
export const LINE_GOES_ON_COLUMNS = 32;

/**
 * After the first part of a line too long to carry whole: that the line goes on, and how long
 * it is. Not part of the line, so it is left out of what is selected and copied.
 */
export function LineGoesOn({ length }: { length: number | undefined }) {
  const t = useTranslate();
  if (length === undefined) {
    return null;
  }
  return (
    <span className="ml-2 select-none italic text-text-muted" data-testid="line-goes-on">
      {t('diff.lineGoesOn', { size: formatBytes(length) })}
    </span>
  );
}
