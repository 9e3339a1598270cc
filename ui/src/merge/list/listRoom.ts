// How much room the list of conflicted files takes, and what a row says of a partly decided file.
import type { CardState } from '../cards/cardStates';

/** The rows the user gave the list (null: as many as leave the cards their room), and whether it is folded away. */
export interface ListRoom {
  rows: number | null;
  folded: boolean;
}

/** The rows a list shows before the user sizes it, when the window has the room. */
export const FIRST_ROWS = 8;

/**
 * What the dialog takes besides the list at most, in px: its margins, header, description,
 * bulk choice, search and footer, and one card's header and panes. A list of the first rows
 * leaves that room at a window 800 px high; a lower window gets fewer rows, never fewer than
 * MIN_ROWS.
 */
const ROOM_FOR_THE_REST_PX = 565;

/** Fewer rows than this tell too little of where one is in the list. */
export const MIN_ROWS = 2;

/**
 * The list's height in px in a window `windowPx` high: the rows asked for (up to half the
 * window), or the first rows where they leave the rest its room; no more than there are files
 * (one row's room for none), never fewer than MIN_ROWS; 0 folded.
 */
export function listHeight(room: ListRoom, files: number, rowPx: number, windowPx: number): number {
  if (room.folded) {
    return 0;
  }
  const fit = Math.floor((windowPx * 0.94 - ROOM_FOR_THE_REST_PX) / rowPx);
  const asked = room.rows ?? Math.min(FIRST_ROWS, fit);
  // Sized by hand, the list may take up to half the window.
  const most = Math.floor((windowPx * 0.5) / rowPx);
  return Math.min(Math.max(MIN_ROWS, Math.min(asked, most)), Math.max(1, files)) * rowPx;
}

/** How far the block picks of a file not decided yet go, when some are picked; else null. */
export function partlyDecided(card: CardState): { d: number; n: number } | null {
  const picks = card.picks;
  return picks && picks.decided > 0 ? { d: picks.decided, n: picks.picks.length } : null;
}
