// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { EDIT_PANES_LEAST_PX, EDIT_PANES_PX, EDIT_REST_PX, EDITOR_PX, editLayout, NOTE_PX, PANES_MAX_PX } from './cardRoom';

/** The editor's height in a card in Manual edit: what its header, notes and panes leave. */
const editor = (room: number, notes: number) => {
  const { card, panes } = editLayout(room, notes);
  return card - panes - EDIT_REST_PX - NOTE_PX * notes;
};

describe('a card in Manual edit, in the room the dialog gives it', () => {
  it.each([
    // room, notes, card's height, panes' least and greatest height
    ['a tall window: the panes at their greatest, the rest the editor\'s', 900, 0, 900, PANES_MAX_PX, PANES_MAX_PX],
    ['1,280 × 800 with one file: four lines and half the spare room', 590, 0, 590, EDIT_PANES_PX + 1, 200],
    ['1,280 × 800 beside a list of 8 files: the panes give up all but a line', 412, 0, 412, EDIT_PANES_LEAST_PX, EDIT_PANES_PX],
    ['a clash and a question take room from the panes', 590, 2, 590, EDIT_PANES_PX, 199],
    ['too little room: the card grows past it, the editor never shrinks', 300, 0, null, EDIT_PANES_LEAST_PX, EDIT_PANES_LEAST_PX],
  ])('%s', (_name, room, notes, card, least, most) => {
    const got = editLayout(room, notes);
    if (card !== null) {
      expect(got.card).toBe(card);
    } else {
      expect(got.card).toBeGreaterThan(room);
    }
    expect(got.panes).toBeGreaterThanOrEqual(least);
    expect(got.panes).toBeLessThanOrEqual(most);
    // Whatever the room, the editor keeps its fifteen lines; where the room is short, no more.
    expect(editor(room, notes)).toBeGreaterThanOrEqual(EDITOR_PX);
    if (got.panes < EDIT_PANES_PX) {
      expect(editor(room, notes)).toBe(EDITOR_PX);
    }
  });
});
