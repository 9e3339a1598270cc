import { useEffect, useRef } from 'react';
import { useTranslate } from '../../i18n/useTranslate';

/**
 * The question before the dialog closes on work done: keeping on is the default, chosen by
 * Escape and by Enter anywhere but on the discard button itself.
 */
export function LeaveAsk(props: { files: number; onStay: () => void; onDiscard: () => void }) {
  const t = useTranslate();
  const discard = useRef<HTMLButtonElement>(null);
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' || (e.key === 'Enter' && e.target !== discard.current)) {
        e.preventDefault();
        e.stopPropagation();
        latest.current.onStay();
      }
    };
    // Before the dialog's own keys, which would take Escape as another way out.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div className="absolute inset-0 z-20 flex items-center justify-center bg-black/40">
      <div data-testid="merge-leave-ask" role="alertdialog" className="w-[420px] max-w-[90%] rounded-lg border border-border bg-bg-primary p-4 shadow-2xl">
        <div className="text-sm font-medium text-text-primary">
          {props.files > 0 ? t('merge.leaveAsk', { n: props.files.toLocaleString('en-US') }) : t('merge.leaveAskText')}
        </div>
        <div className="mt-1 text-xs text-text-muted">{t('merge.leaveBody')}</div>
        <div className="mt-3 flex justify-end gap-2">
          <button
            ref={discard}
            type="button"
            data-testid="merge-leave-discard"
            onClick={props.onDiscard}
            className="rounded border border-red/50 px-3 py-1 text-xs text-red hover:bg-red-dim"
          >
            {t('merge.leaveDiscard')}
          </button>
          <button
            type="button"
            data-testid="merge-leave-stay"
            autoFocus
            onClick={props.onStay}
            className="rounded bg-accent px-3 py-1 text-xs text-white"
          >
            {t('merge.leaveStay')}
          </button>
        </div>
      </div>
    </div>
  );
}
