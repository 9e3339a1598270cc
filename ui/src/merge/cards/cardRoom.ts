// The height a card may take to be seen whole in the dialog's view of the cards, in px; null until
// that view has been laid out.
import { createContext } from 'react';

export const CardRoomContext = createContext<number | null>(null);

/** The panes' least height while the editor is shown: their titles over four lines. */
export const EDIT_PANES_MIN_PX = 27 + 4 * 18;
/**
 * The least a card in Manual edit takes: its header, the panes at their least, the label row and
 * the note over the editor, the editor's fifteen lines, its padding and the card's border.
 */
export const EDIT_CARD_MIN_PX = 38 + EDIT_PANES_MIN_PX + 24 + 22 + 280 + 16 + 2;
/** What each further note of a card (a clash, a made base, text kept aside, a question) adds. */
export const NOTE_PX = 30;
