// How much room the list of conflicted files takes, and what a row says of a partly decided file.
import type { CardState } from '../cards/cardStates';

/** The rows the user gave the list, and whether it is folded away. */
export interface ListRoom {
  rows: number;
  folded: boolean;
}

/** Fewer rows than this tell too little of where one is in the list. */
export const MIN_ROWS = 2;

/**
 * The list's height in px: the rows asked for, no more than there are files (one row's room for
 * none), never so many that the list passes `maxPx`, which still leaves it MIN_ROWS; 0 folded.
 */
export function listHeight(room: ListRoom, files: number, rowPx: number, maxPx = Number.POSITIVE_INFINITY): number {
  if (room.folded) {
    return 0;
  }
  const most = Math.max(MIN_ROWS, Math.floor(maxPx / rowPx));
  return Math.min(Math.max(MIN_ROWS, room.rows), most, Math.max(1, files)) * rowPx;
}

/** How far the block picks of a file not decided yet go, when some are picked; else null. */
export function partlyDecided(card: CardState): { d: number; n: number } | null {
  const picks = card.picks;
  return picks && picks.decided > 0 ? { d: picks.decided, n: picks.picks.length } : null;
}
