import { countText } from '../../i18n/numbers';
import { useTranslate } from '../../i18n/useTranslate';
import type { BulkSummary, EveryConflictSummary } from '../cards/cardStates';
import { Question } from './Question';

export type Side = 'ours' | 'theirs';

/** A bulk choice asked for: each undecided file whole, or each undecided conflict. */
export type Bulk = { by: 'file'; side: Side } | { by: 'conflict'; side: Side };

const line = (testId: string, text: string, amber = false) => (
  <div data-testid={testId} className={amber ? 'mt-1 text-xs text-amber' : 'text-sm text-text-primary'}>
    {text}
  </div>
);

/**
 * The question a bulk choice asks before it decides: for whole files, counting apart the files
 * it decides whole and those it only completes; for conflicts, the conflicts and the files it
 * decides and the files it leaves.
 */
export function BulkAsk(props: {
  bulk: Bulk;
  files: BulkSummary | null;
  conflicts: EveryConflictSummary | null;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const t = useTranslate();
  const { side } = props.bulk;
  const ours = side === 'ours';
  let lines;
  let confirm: string;
  if (props.bulk.by === 'file' && props.files) {
    const s = props.files;
    lines = (
      <>
        {s.files > 0 && line('merge-all-whole', t(ours ? 'merge.allUndecidedAskOurs' : 'merge.allUndecidedAskTheirs', { n: countText(s.files) }))}
        {s.partly > 0 && line('merge-all-partly', t(ours ? 'merge.allPartlyOurs' : 'merge.allPartlyTheirs', { n: countText(s.partly) }))}
        {s.dropped > 0 && line('merge-all-drops', t('merge.allUndecidedDrops', { n: countText(s.dropped) }), true)}
        {s.turned > 0 && line('merge-all-turned', t('merge.allUndecidedTurned', { n: countText(s.turned) }), true)}
      </>
    );
    confirm = t('merge.allUndecidedConfirm', { n: countText(s.files + s.partly) });
  } else if (props.bulk.by === 'conflict' && props.conflicts) {
    const s = props.conflicts;
    const blocks = t(s.blocks === 1 ? 'merge.undecidedConflict' : 'merge.undecidedConflicts', { n: countText(s.blocks) });
    const files = t(s.files === 1 ? 'merge.fileCount' : 'merge.filesCount', { n: countText(s.files) });
    lines = (
      <>
        {line('merge-all-conflicts', t(ours ? 'merge.everyConflictAskOurs' : 'merge.everyConflictAskTheirs', { blocks, files }))}
        {s.left > 0 && line('merge-all-left', t(s.left === 1 ? 'merge.everyConflictLeavesOne' : 'merge.everyConflictLeaves', { n: countText(s.left) }), true)}
      </>
    );
    confirm = t(s.blocks === 1 ? 'merge.everyConflictConfirmOne' : 'merge.everyConflictConfirm', { n: countText(s.blocks) });
  } else {
    return null;
  }
  return (
    <Question
      testId="merge-all-ask"
      tone="accent"
      focus="merge-all-confirm"
      answers={[
        { testId: 'merge-all-confirm', label: confirm, onClick: props.onConfirm, kind: 'act', look: 'primary' },
        { testId: 'merge-all-cancel', label: t('merge.cancel'), onClick: props.onCancel, kind: 'back', look: 'plain' },
      ]}
    >
      {lines}
    </Question>
  );
}
