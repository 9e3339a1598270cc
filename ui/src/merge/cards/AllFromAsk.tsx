import type { BlockPick } from '../../bridge/records';
import { useTranslate } from '../../i18n/useTranslate';
import { Question } from '../ask/Question';

/** The question before a card's "All from" replaces picks already made for every block. */
export function AllFromAsk(props: { pick: BlockPick; total: number; onReplace: () => void; onKeep: () => void }) {
  const t = useTranslate();
  return (
    <div className="border-b border-border px-3 py-1.5">
      <Question
        testId="blocks-all-ask"
        tone="amber"
        focus="blocks-all-replace"
        answers={[
          { testId: 'blocks-all-replace', label: t('merge.allReplaceConfirm'), onClick: props.onReplace, kind: 'act', look: 'primary' },
          { testId: 'blocks-all-keep', label: t('merge.allReplaceKeep'), onClick: props.onKeep, kind: 'back', look: 'plain' },
        ]}
      >
        {t(props.pick === 'ours' ? 'merge.allReplaceAskOurs' : 'merge.allReplaceAskTheirs', { n: props.total.toLocaleString('en-US') })}
      </Question>
    </div>
  );
}
