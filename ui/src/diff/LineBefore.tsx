import { useTranslate } from '../i18n/useTranslate';
import { formatBytes } from './sizeText';

/** Columns the note takes ahead of a part that begins inside its line, for estimating row heights. */
export const LINE_BEFORE_COLUMNS = 24;

/**
 * Ahead of a part of a line too long to carry whole, when the part begins inside the line: how
 * much of the line comes before it. Not part of the line, so it is left out of what is
 * selected and copied.
 */
export function LineBefore({ offset }: { offset: number | undefined }) {
  const t = useTranslate();
  if (offset === undefined || offset <= 0) {
    return null;
  }
  return (
    <span className="mr-2 select-none italic text-text-muted" data-testid="line-before">
      {t('diff.lineBefore', { size: formatBytes(offset) })}
    </span>
  );
}
