import type { BlockPick } from '../../bridge/records';
import { useTranslate } from '../../i18n/useTranslate';

/** The question before a card's "All from" replaces picks already made for every block. */
export function AllFromAsk(props: { pick: BlockPick; total: number; onReplace: () => void; onKeep: () => void }) {
  const t = useTranslate();
  return (
    <div data-testid="blocks-all-ask" className="flex items-center gap-2 border-b border-border bg-amber-dim px-3 py-1.5 text-[11px] text-amber">
      <div className="min-w-0 flex-1">
        {t(props.pick === 'ours' ? 'merge.allReplaceAskOurs' : 'merge.allReplaceAskTheirs', { n: props.total.toLocaleString('en-US') })}
      </div>
      <button type="button" data-testid="blocks-all-replace" onClick={props.onReplace} className="rounded bg-accent px-2 py-0.5 text-[10px] text-white">
        {t('merge.allReplaceConfirm')}
      </button>
      <button
        type="button"
        data-testid="blocks-all-keep"
        onClick={props.onKeep}
        className="rounded border border-border px-2 py-0.5 text-[10px] text-text-secondary hover:bg-bg-hover"
      >
        {t('merge.allReplaceKeep')}
      </button>
    </div>
  );
}
