// How a card shares the height it may take to be seen whole in the dialog's view of the cards:
// in Manual edit, the editor keeps fifteen lines and the panes above it give up the rest.
import { createContext } from 'react';

/** The card's room in px; null until the dialog's view of the cards has been laid out. */
export const CardRoomContext = createContext<number | null>(null);

/** Fifteen lines of the result editor (12 px type, 1.5 line height), its padding and border. */
export const EDITOR_PX = 15 * 18 + 8 + 2;
/** The panes' titles over four lines, and over one where the room is short. */
export const EDIT_PANES_PX = 19 + 8 + 4 * 17.875;
export const EDIT_PANES_LEAST_PX = 19 + 8 + 17.875;
/** The panes' greatest height, as in Version select. */
export const PANES_MAX_PX = 260;
/**
 * The rest of a card in Manual edit: its header, the border and padding around the editor, the
 * row of the editor's label and buttons, and a few px for type that the window's engine sets a
 * little taller than a browser does.
 */
export const EDIT_REST_PX = 34 + 1 + 8 + 26 + 2 + 4;
/** A card in By conflict is bounded by its room, but never below this: its list keeps a block in view. */
export const BLOCKS_CARD_LEAST_PX = 360;
/** What each further note of a card (a clash, a made base, text kept aside, a question) adds. */
export const NOTE_PX = 30;

/**
 * A card in Manual edit with `notes` notes, in a room `room` px high: the card's height and its
 * panes'. The editor keeps its fifteen lines; the panes take four lines, and half of what room
 * is left over, or as little as one line where the room is short. A card that cannot fit even
 * so is taller than the room.
 */
export function editLayout(room: number, notes: number): { card: number; panes: number } {
  const fixed = EDIT_REST_PX + NOTE_PX * notes + EDITOR_PX;
  const spare = room - fixed;
  const panes =
    spare >= EDIT_PANES_PX
      ? Math.min(PANES_MAX_PX, EDIT_PANES_PX + (spare - EDIT_PANES_PX) / 2)
      : Math.max(EDIT_PANES_LEAST_PX, spare);
  return { card: Math.max(room, fixed + panes), panes };
}
