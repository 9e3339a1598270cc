import { useEffect, useRef } from 'react';
import { useTranslate } from '../../i18n/useTranslate';
import { takesText } from '../list/navigation';
import { nextRedo, nextUndo, type Journal } from './history';
import { historyTip } from './stepWords';

/**
 * Which history key a press is: Ctrl (or Cmd) with Z undoes, with Shift+Z or Y redoes. Inside a
 * field that takes text they stay the field's own.
 */
export function historyKey(
  event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>,
  target: EventTarget | null,
): 'undo' | 'redo' | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || takesText(target)) {
    return null;
  }
  const key = event.key.toLowerCase();
  if (key === 'z') {
    return event.shiftKey ? 'redo' : 'undo';
  }
  return key === 'y' ? 'redo' : null;
}

/** The undo and redo buttons, each saying what it would do; their keys while `keys` is true. */
export function HistoryButtons(props: { journal: Journal; disabled: boolean; keys: boolean; onUndo: () => void; onRedo: () => void }) {
  const t = useTranslate();
  const { journal, disabled } = props;
  const undoWhat = nextUndo(journal);
  const redoWhat = nextRedo(journal);
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    if (!props.keys) {
      return;
    }
    const onKey = (e: KeyboardEvent) => {
      const which = historyKey(e, e.target);
      if (which === null || latest.current.disabled) {
        return;
      }
      e.preventDefault();
      if (which === 'undo') {
        latest.current.onUndo();
      } else {
        latest.current.onRedo();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [props.keys]);
  const button = 'rounded border border-border px-2 py-1 text-xs text-text-secondary enabled:hover:bg-bg-hover disabled:opacity-60';
  return (
    <>
      <button
        type="button"
        data-testid="merge-undo"
        disabled={disabled || !undoWhat}
        title={historyTip('undo', undoWhat)}
        aria-label={historyTip('undo', undoWhat)}
        onClick={props.onUndo}
        className={button}
      >
        ↶ {t('merge.undo')}
      </button>
      <button
        type="button"
        data-testid="merge-redo"
        disabled={disabled || !redoWhat}
        title={historyTip('redo', redoWhat)}
        aria-label={historyTip('redo', redoWhat)}
        onClick={props.onRedo}
        className={button}
      >
        ↷ {t('merge.redo')}
      </button>
    </>
  );
}
