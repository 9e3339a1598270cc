import type { ChangeMark } from '../versions/changes';

const MARK_TEXT: Record<ChangeMark, string> = { N: 'text-green', M: 'text-amber', D: 'text-red' };
const MARK_BADGE: Record<ChangeMark, string> = {
  N: 'bg-green-dim text-green',
  M: 'bg-amber-dim text-amber',
  D: 'bg-red-dim text-red',
};

/** The bare one-letter mark of the save dialog's list. */
export function ChangeLetter(props: { mark: ChangeMark }) {
  return <span className={`w-3 shrink-0 font-mono text-[10px] ${MARK_TEXT[props.mark]}`}>{props.mark}</span>;
}

/** The 16 px badge of the backtrack dialog's list. */
export function ChangeBadge(props: { mark: ChangeMark }) {
  return (
    <span
      className={`flex h-4 w-4 shrink-0 items-center justify-center rounded text-[10px] font-bold ${MARK_BADGE[props.mark]}`}
    >
      {props.mark}
    </span>
  );
}
