import { useTranslate } from '../../i18n/useTranslate';
import { useUiStore } from '../../stores/ui';

/** Wraps long lines in every card's panes; the choice lasts while the program runs. */
export function WrapToggle() {
  const t = useTranslate();
  const wrap = useUiStore((s) => s.mergeWrap);
  const setWrap = useUiStore((s) => s.setMergeWrap);
  return (
    <label className="flex cursor-pointer items-center gap-1.5 text-xs text-text-secondary">
      <input type="checkbox" data-testid="merge-wrap" checked={wrap} onChange={(e) => setWrap(e.target.checked)} />
      {t('merge.wrapLines')}
    </label>
  );
}
