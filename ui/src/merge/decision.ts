// What each conflicted file is decided as, in the words the dialog's list, filter and cards use.
import type { MergeFilePreview, MergeResolution } from '../bridge/records';
import { cardOf, type CardState, type Decisions } from './cardStates';

/** `none` also stands for a file whose blocks are only partly picked. */
export type DecisionKind = 'none' | 'ours' | 'theirs' | 'base' | 'blocks' | 'edit';

/** The decision of one card, from its state and the resolution in force. */
export function cardDecision(card: CardState, resolution: MergeResolution | undefined): DecisionKind {
  if (!resolution) {
    return 'none';
  }
  switch (resolution.choice) {
    case 'ours':
    case 'theirs':
    case 'base':
    case 'blocks':
      return resolution.choice;
    case 'merged':
      // The base pane of a file held whole gives its text as merged content.
      return card.picked === 'base' ? 'base' : 'edit';
  }
}

export function decisionOf(d: Decisions, file: MergeFilePreview): DecisionKind {
  return cardDecision(cardOf(d, file.path), d.resolutions[file.path]);
}

export function isDecided(d: Decisions, file: MergeFilePreview): boolean {
  return decisionOf(d, file) !== 'none';
}
