// A conflict card's way into manual edit: a file the preview carried cut is edited from its
// whole texts, fetched on the click that opens its editor; any other file opens at once.
import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../../bridge/invokeCommand';
import type { MergeFilePreview } from '../../bridge/records';
import { useRepositoryStore } from '../../stores/repository';
import type { CardAction } from './cardStates';
import { canEdit, editsWholeTexts } from '../mergeLogic';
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
  /**
   * An act that reads the file's whole texts (using or rebuilding the editor's text): on a cut
   * file whose texts are no longer held it waits for them, so it never works on a first part.
   */
  withTexts: (action: CardAction) => void;
  /** The editor would show text made from the cut record: it waits for the whole texts instead. */
  waiting: boolean;
}

export function useWholeTextsEdit(
  file: MergeFilePreview,
  pair: { source: string; target: string },
  onAct: (file: MergeFilePreview, action: CardAction) => void,
  /** Whether the editor shows text made from the record (nothing typed yet). */
  editorReadsRecord: boolean,
): WholeTextsEdit {
  const key = useMemo(
    (): WholeTextsKey | null =>
      editsWholeTexts(file) ? { path: useRepositoryStore.getState().repoPath, ...pair, file: file.path } : null,
    [file, pair],
  );
  const [opening, setOpening] = useState<{ error: string | null } | null>(null);
  const turn = useRef(0);
  const textFile = (key && wholeTexts.held(key)) || file;
  // One record is held at a time: another card's editor may have taken this one's place.
  const waiting = key !== null && textFile === file && editorReadsRecord;
  const [, setArrived] = useState(0);
  useEffect(() => {
    if (!waiting || key === null) {
      return;
    }
    const mine = ++turn.current;
    setOpening({ error: null });
    wholeTexts.fetch(key).then(
      () => {
        if (turn.current === mine) {
          setOpening(null);
          setArrived((n) => n + 1);
        }
      },
      (e: unknown) => {
        if (turn.current === mine) {
          setOpening({ error: errorText(e) });
        }
      },
    );
  }, [waiting, key]);
  const withTexts = (action: CardAction) => {
    if (!key || textFile !== file) {
      onAct(textFile, action);
      return;
    }
    const mine = ++turn.current;
    setOpening({ error: null });
    wholeTexts.fetch(key).then(
      (whole) => {
        if (turn.current === mine) {
          setOpening(null);
          onAct(whole, action);
        }
      },
      (e: unknown) => {
        if (turn.current === mine) {
          setOpening({ error: errorText(e) });
        }
      },
    );
  };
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
  return { editable: canEdit(file) || key !== null, opening, textFile, onEdit, leave, withTexts, waiting };
}
