import { useTranslate } from '../i18n/useTranslate';

/**
 * Above the rows of a big text whose record stops short of its last changes: how many changed
 * lines are not shown. Nothing when every changed line is there.
 */
export function LeftOutNote({ count }: { count: number }) {
  const t = useTranslate();
  if (count <= 0) {
    return null;
  }
  return (
    <div className="border-b border-border bg-amber/[0.075] px-4 py-2 text-[12px] text-amber" data-testid="diff-left-out">
      {t('diff.leftOutRows', { n: count })}
    </div>
  );
}
