// A conflict card's way into manual edit: a file the preview carried cut is edited from its
// whole texts, fetched on the click that opens its editor; any other file opens at once.
import { useMemo, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import type { MergeFilePreview } from '../bridge/records';
import { useRepositoryStore } from '../stores/repository';
import type { CardAction } from './cardStates';
import { canEdit, editsWholeTexts } from './mergeLogic';
import { wholeTexts, type WholeTextsKey } from './wholeTexts';

export interface WholeTextsEdit {
  /** Whether manual edit is offered at all. */
  editable: boolean;
  /** While the whole texts are on their way (error null), or why they did not come. */
  opening: { error: string | null } | null;
  /** The record the editor's text comes from: the whole one once fetched, else the card's. */
  textFile: MergeFilePreview;
  /** The "Manual edit" click. */
  onEdit: () => void;
  /** Any other view's click: it wins over texts still on their way. */
  leave: (action: CardAction) => void;
}

export function useWholeTextsEdit(
  file: MergeFilePreview,
  pair: { source: string; target: string },
  onAct: (file: MergeFilePreview, action: CardAction) => void,
): WholeTextsEdit {
  const key = useMemo(
    (): WholeTextsKey | null =>
      editsWholeTexts(file) ? { path: useRepositoryStore.getState().repoPath, ...pair, file: file.path } : null,
    [file, pair],
  );
  const [opening, setOpening] = useState<{ error: string | null } | null>(null);
  const turn = useRef(0);
  const textFile = (key && wholeTexts.held(key)) || file;
  const onEdit = () => {
    const mine = ++turn.current;
    if (!key) {
      onAct(file, { kind: 'edit' });
      return;
    }
    setOpening({ error: null });
    wholeTexts.fetch(key).then(
      (whole) => {
        if (turn.current === mine) {
          setOpening(null);
          onAct(whole, { kind: 'edit' });
        }
      },
      (e: unknown) => {
        if (turn.current === mine) {
          setOpening({ error: errorText(e) });
        }
      },
    );
  };
  const leave = (action: CardAction) => {
    turn.current++;
    setOpening(null);
    onAct(file, action);
  };
  return { editable: canEdit(file) || key !== null, opening, textFile, onEdit, leave };
}
