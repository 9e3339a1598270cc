// What closing the merge dialog would throw away.
import { countText } from '../../i18n/numbers';
import { translate } from '../../i18n/translate';
import type { Decisions } from '../cards/cardStates';

export interface Work {
  /** The files the user did something to: decided, or with block picks or typed text kept. */
  files: number;
  /** The block picks made in them, those of files decided otherwise since included. */
  picks: number;
}

export function workIn(d: Decisions): Work {
  const paths = new Set(Object.keys(d.resolutions));
  let picks = 0;
  for (const [path, card] of Object.entries(d.cards)) {
    const picked = card.picks?.decided ?? 0;
    picks += picked;
    if (card.typed !== null || picked > 0) {
      paths.add(path);
    }
  }
  return { files: paths.size, picks };
}

/** The leave question, counting what would be lost in files and in picks. */
export function leaveQuestion(work: Work): string {
  if (work.files === 0) {
    return translate('merge.leaveAskText');
  }
  const files = translate(work.files === 1 ? 'merge.fileCount' : 'merge.filesCount', { n: countText(work.files) });
  if (work.picks === 0) {
    return translate('merge.leaveAskFiles', { files });
  }
  const picks = translate(work.picks === 1 ? 'merge.conflictCount' : 'merge.conflictsCount', { n: countText(work.picks) });
  return translate('merge.leaveAskPicks', { files, picks });
}

/** Whether closing would lose anything the user did: a decision, a pick, typed text. */
export function holdsWork(d: Decisions, message: string): boolean {
  for (const _ in d.resolutions) {
    return true;
  }
  if (message.trim() !== '') {
    return true;
  }
  for (const path in d.cards) {
    const card = d.cards[path]!;
    if (card.typed !== null || (card.picks?.decided ?? 0) > 0) {
      return true;
    }
  }
  return false;
}
