import type { DiffResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import type { MessageKey } from '../i18n/messages';

const NOTE = 'bg-amber/[0.075] px-4 py-2 text-[12px] text-amber';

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
    <div className={`border-b border-border ${NOTE}`} data-testid="diff-left-out">
      {t('diff.leftOutRows', { n: count })}
    </div>
  );
}

/**
 * After the last row of such a record, where the reader runs out of rows: which old and new
 * lines the changes not shown are, so that they can be looked up in the files themselves.
 */
export function LeftOutEndNote({ diff }: { diff: DiffResult | null }) {
  const t = useTranslate();
  const count = diff?.left_out ?? 0;
  if (count <= 0) {
    return null;
  }
  const range = (lines: [number, number] | null | undefined, one: MessageKey, many: MessageKey) =>
    !lines ? null : lines[0] === lines[1] ? t(one, { line: lines[0] }) : t(many, { first: lines[0], last: lines[1] });
  const old = range(diff?.left_out_old, 'diff.leftOutOldLine', 'diff.leftOutOldLines');
  const added = range(diff?.left_out_new, 'diff.leftOutNewLine', 'diff.leftOutNewLines');
  const lines = old !== null && added !== null ? t('diff.leftOutBoth', { old, new: added }) : (old ?? added);
  return (
    <div className={`border-t border-border ${NOTE}`} data-testid="diff-left-out-end">
      {lines === null ? t('diff.leftOutRows', { n: count }) : t('diff.leftOutAtEnd', { n: count, lines })}
    </div>
  );
}
