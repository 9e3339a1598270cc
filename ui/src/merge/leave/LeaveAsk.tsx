import { useTranslate } from '../../i18n/useTranslate';
import { Question } from '../ask/Question';
import { leaveQuestion, type Work } from './work';

/** The question before the dialog closes on work done: keeping on is the default, which Escape gives. */
export function LeaveAsk(props: { work: Work; onStay: () => void; onDiscard: () => void }) {
  const t = useTranslate();
  return (
    <Question
      testId="merge-leave-ask"
      tone="amber"
      over
      focus="merge-leave-stay"
      answers={[
        { testId: 'merge-leave-discard', label: t('merge.leaveDiscard'), onClick: props.onDiscard, kind: 'act', look: 'danger' },
        { testId: 'merge-leave-stay', label: t('merge.leaveStay'), onClick: props.onStay, kind: 'back', look: 'primary' },
      ]}
    >
      <div className="text-sm font-medium text-text-primary">{leaveQuestion(props.work)}</div>
      <div className="mt-1 text-xs text-text-muted">{t('merge.leaveBody')}</div>
    </Question>
  );
}
