// How each view of a card shows the decision in force, so that none says otherwise: the
// block list's heading for a file decided whole or by typing, and where the editor's text
// comes from.
import type { MessageKey } from '../../i18n/messages';
import type { CardState } from './cardStates';
import type { DecisionKind } from './decision';

const WHOLE: Partial<Record<DecisionKind, MessageKey>> = {
  ours: 'merge.blocksWholeOurs',
  theirs: 'merge.blocksWholeTheirs',
  base: 'merge.blocksWholeBase',
  edit: 'merge.blocksWholeEdit',
};

/** What the block list says in place of its count of picks; null where its picks decide, or nothing does. */
export function blocksWholeKey(kind: DecisionKind): MessageKey | null {
  return WHOLE[kind] ?? null;
}

/** Whether the editor shows text typed, rather than text made from the file's record. */
export function editorShowsTyped(kind: DecisionKind, card: CardState): boolean {
  return kind === 'edit' || (kind === 'none' && card.typed !== null);
}

/** Whether the editor shows the file's merged text with the picks in place. */
export function editorShowsPicks(kind: DecisionKind, card: CardState): boolean {
  return kind === 'blocks' || (kind === 'none' && card.typed === null);
}
