// What closing the merge dialog would throw away.
import type { Decisions } from '../cards/cardStates';

/** The files the user did something to: decided, or with block picks or typed text kept. */
export function filesWorkedOn(d: Decisions): number {
  const paths = new Set(Object.keys(d.resolutions));
  for (const [path, card] of Object.entries(d.cards)) {
    if (card.typed !== null || (card.picks?.decided ?? 0) > 0) {
      paths.add(path);
    }
  }
  return paths.size;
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
