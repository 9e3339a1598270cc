// What the user decided in the merge dialog, file by file: each card's view, picked pane and
// block picks beside the resolutions they make. It lives in the dialog, keyed by path, because
// a card is drawn only while it is near the view and must come back as it was left.
import type { BlockPick, MergeFilePreview, MergeResolution } from '../bridge/records';
import { blockCount, blocksResolution, hasBlocks, noPicks, pickAll, withPick, type PickState } from './blockPicks';
import { mergingSide } from './clash';
import {
  canEdit,
  cardMergedText,
  droppedChanges,
  editedResolution,
  manualEditResolution,
  paneSelectable,
  pickPane,
  type CardView,
  type Pane,
  type Resolutions,
} from './mergeLogic';
import { textFromPicks } from './pickedText';

export interface CardState {
  view: CardView;
  /** The pane last clicked in the select view. */
  picked: Pane | null;
  /** The file's block picks, kept through every view once it has been decided by block. */
  picks: PickState | null;
}

export const FRESH_CARD: CardState = { view: 'select', picked: null, picks: null };

export interface Decisions {
  resolutions: Resolutions;
  cards: Readonly<Record<string, CardState>>;
}

export const NO_DECISIONS: Decisions = { resolutions: {}, cards: {} };

export type CardAction =
  | { kind: 'pane'; pane: Pane }
  | { kind: 'select' }
  | { kind: 'edit' }
  | { kind: 'blocks' }
  | { kind: 'type'; text: string }
  | { kind: 'pick'; index: number; pick: BlockPick }
  | { kind: 'all'; pick: BlockPick };

export function cardOf(d: Decisions, path: string): CardState {
  return d.cards[path] ?? FRESH_CARD;
}

/** The decisions with `path`'s card and resolution replaced; the same object when neither changed. */
function put(d: Decisions, path: string, card: CardState, resolution: MergeResolution | null): Decisions {
  const cardBefore = cardOf(d, path);
  const sameCard = card.view === cardBefore.view && card.picked === cardBefore.picked && card.picks === cardBefore.picks;
  const held = d.resolutions[path] ?? null;
  if (sameCard && held === resolution) {
    return d;
  }
  let resolutions = d.resolutions;
  if (held !== resolution) {
    resolutions = { ...d.resolutions };
    if (resolution) {
      resolutions[path] = resolution;
    } else {
      delete resolutions[path];
    }
  }
  return { resolutions, cards: sameCard ? d.cards : { ...d.cards, [path]: card } };
}

/**
 * The text manual edit starts from. A file merged line by line starts from its merged text with
 * the card's block picks in place (the target's lines where a block has none); other files from
 * the target's text, else the source's. Text already in the editor, or taken from the base pane,
 * is kept.
 */
export function editStart(file: MergeFilePreview, resolution: MergeResolution | undefined, picks: PickState | null): MergeResolution {
  if (cardMergedText(resolution) === '' && hasBlocks(file)) {
    const text = textFromPicks(file, picks?.picks ?? null);
    if (text !== null) {
      return editedResolution(file, text);
    }
  }
  return manualEditResolution(file, resolution);
}

/** Whether the editor of this file starts from its picks: the note above it says so. */
export function editsFromPicks(file: MergeFilePreview): boolean {
  return hasBlocks(file) && canEdit(file) && textFromPicks(file, null) !== null;
}

/** One user action on the card of `file`. */
export function act(d: Decisions, file: MergeFilePreview, action: CardAction): Decisions {
  const { path } = file;
  const card = cardOf(d, path);
  const resolution = d.resolutions[path];
  switch (action.kind) {
    case 'pane':
      if (!paneSelectable(file, card.view, action.pane)) {
        return d;
      }
      return put(d, path, { ...card, picked: action.pane }, pickPane(file, action.pane));
    case 'select':
      // Whole-file picks start afresh; block picks wait for the By conflict view.
      return put(d, path, { ...card, view: 'select', picked: null }, null);
    case 'edit':
      if (!canEdit(file)) {
        return d;
      }
      return put(d, path, { ...card, view: 'edit', picked: null }, editStart(file, resolution, card.picks));
    case 'type':
      return card.view === 'edit' ? put(d, path, card, editedResolution(file, action.text)) : d;
    case 'blocks': {
      if (!hasBlocks(file)) {
        return d;
      }
      const picks = card.picks ?? noPicks(blockCount(file));
      // The picks decide the file again, once every block has one.
      const same = card.view === 'blocks' ? (resolution ?? null) : blocksResolution(path, picks);
      return put(d, path, { view: 'blocks', picked: null, picks }, same);
    }
    case 'pick':
    case 'all': {
      if (card.view !== 'blocks' || !card.picks) {
        return d;
      }
      const picks =
        action.kind === 'pick' ? withPick(card.picks, action.index, action.pick) : pickAll(card.picks.picks.length, action.pick);
      if (picks === card.picks) {
        return d;
      }
      return put(d, path, { ...card, picks }, blocksResolution(path, picks));
    }
  }
}

/** The conflicted files without a resolution, in their order. */
export function undecided(files: readonly MergeFilePreview[], resolutions: Resolutions): MergeFilePreview[] {
  return files.filter((f) => !Object.hasOwn(resolutions, f.path));
}

/**
 * What picking `side` for every undecided file does: how many it decides, the clean changes
 * dropped, and how many take the other side because keeping theirs would clash with a folder.
 */
export function bulkSummary(
  files: readonly MergeFilePreview[],
  resolutions: Resolutions,
  side: 'ours' | 'theirs',
): { files: number; dropped: number; turned: number } {
  let dropped = 0;
  let turned = 0;
  const left = undecided(files, resolutions);
  for (const f of left) {
    const pick = mergingSide(f, side);
    if (pick !== side) {
      turned++;
    }
    for (const drop of droppedChanges(f, pick)) {
      dropped += drop.n;
    }
  }
  return { files: left.length, dropped, turned };
}

/**
 * Every undecided file gets the whole-file pick of `side`, as a click on that pane gives it: its
 * card shows the select view with that pane picked. Decided files keep their choice. A file
 * whose keeping on `side` would clash with a folder gets the other side, the only one that merges.
 */
export function decideAll(d: Decisions, files: readonly MergeFilePreview[], side: 'ours' | 'theirs'): Decisions {
  const left = undecided(files, d.resolutions);
  if (left.length === 0) {
    return d;
  }
  const resolutions = { ...d.resolutions };
  const cards = { ...d.cards };
  for (const f of left) {
    const pick = mergingSide(f, side);
    resolutions[f.path] = pickPane(f, pick);
    cards[f.path] = { ...cardOf(d, f.path), view: 'select', picked: pick };
  }
  return { resolutions, cards };
}
