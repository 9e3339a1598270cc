// What each conflicted file is decided as, in the words the dialog's list, filter and cards use.
import type { MergeFilePreview, MergeResolution } from '../../bridge/records';
import { countText } from '../../i18n/numbers';
import { translate } from '../../i18n/translate';
import { blockCount } from '../blocks/blockPicks';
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

/**
 * The decision in words, in the current language: what the merge writes for the file as things
 * stand, or how far its block picks go. `decided` is false for a file the merge still waits on.
 */
export function decisionWords(kind: DecisionKind, file: MergeFilePreview, card: CardState): { text: string; decided: boolean } {
  const picks = card.picks;
  switch (kind) {
    case 'ours':
      return { text: translate('merge.decisionOurs'), decided: true };
    case 'theirs':
      return { text: translate('merge.decisionTheirs'), decided: true };
    case 'base':
      return { text: translate('merge.decisionBase'), decided: true };
    case 'edit':
      return { text: translate('merge.decisionEdit'), decided: true };
    case 'blocks': {
      const n = countText(picks?.picks.length ?? blockCount(file));
      return { text: translate('merge.decisionBlocks', { d: n, n }), decided: true };
    }
    case 'none':
      return picks && picks.decided > 0
        ? { text: translate('merge.decisionPartly', { d: countText(picks.decided), n: countText(picks.picks.length) }), decided: false }
        : { text: translate('merge.decisionNone', { n: countText(file.conflicts) }), decided: false };
  }
}
