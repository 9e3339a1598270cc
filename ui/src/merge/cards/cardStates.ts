// What the user decided in the merge dialog, file by file: each card's view, whole-file pick,
// block picks and typed text beside the resolution in force. It lives in the dialog, keyed by
// path, because a card is drawn only while it is near the view and must come back as it was left.
import type { BlockPick, MergeFilePreview, MergeResolution } from '../../bridge/records';
import { blockCount, blocksResolution, fillUndecided, hasBlocks, noPicks, pickableBlocks, pickAll, withPick, type PickState } from '../blocks/blockPicks';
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
} from '../mergeLogic';
import { textFromPicks } from './pickedText';

export interface CardState {
  view: CardView;
  /** The whole-file pick that decides the file; null once another act decides it, or before any. */
  picked: Pane | null;
  /** The file's block picks: kept, whatever decides the file, for as long as the dialog is open. */
  picks: PickState | null;
  /** The text typed in manual edit; null while nothing has been, so the editor follows the picks. */
  typed: string | null;
}

export const FRESH_CARD: CardState = { view: 'select', picked: null, picks: null, typed: null };

/**
 * What the user made of each conflicted file. `resolutions` holds the decision in force, the one
 * the merge is sent; the cards hold the rest, so that nothing made is lost by a view or by
 * another act.
 */
export interface Decisions {
  resolutions: Resolutions;
  cards: Readonly<Record<string, CardState>>;
}

export const NO_DECISIONS: Decisions = { resolutions: {}, cards: {} };

/**
 * What the user can do on a card. Only the view switches (`select`, `edit`, `blocks`) never
 * decide: a pane, a block pick that completes the file's picks, typing, and the two "use"
 * buttons do.
 */
export type CardAction =
  | { kind: 'pane'; pane: Pane }
  | { kind: 'select' }
  | { kind: 'edit' }
  | { kind: 'blocks' }
  | { kind: 'type'; text: string }
  | { kind: 'useText' }
  | { kind: 'restart' }
  | { kind: 'usePicks' }
  | { kind: 'pick'; index: number; pick: BlockPick }
  /** Every undecided block; with `replace`, every block, the picks made included. */
  | { kind: 'all'; pick: BlockPick; replace?: boolean };

export function cardOf(d: Decisions, path: string): CardState {
  return d.cards[path] ?? FRESH_CARD;
}

function sameCard(a: CardState, b: CardState): boolean {
  return a.view === b.view && a.picked === b.picked && a.picks === b.picks && a.typed === b.typed;
}

/** The decisions with `path`'s card and resolution replaced; the same object when neither changed. */
function put(d: Decisions, path: string, card: CardState, resolution: MergeResolution | null): Decisions {
  const cardBefore = cardOf(d, path);
  const keepCard = sameCard(card, cardBefore);
  const held = d.resolutions[path] ?? null;
  if (keepCard && held === resolution) {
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
  return { resolutions, cards: keepCard ? d.cards : { ...d.cards, [path]: card } };
}

/**
 * The text manual edit starts from. A file merged line by line starts from its merged text with
 * the card's block picks in place (the target's lines where a block has none); other files from
 * the target's text, else the source's. Text taken from the base pane is kept.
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

/**
 * The text the editor starts from while nothing is typed: only a base pane that decides the
 * file carries its text over, as typed text is never a starting point.
 */
function startText(file: MergeFilePreview, card: CardState, resolution: MergeResolution | undefined): string {
  return editStart(file, card.picked === 'base' ? resolution : undefined, card.picks).content ?? '';
}

/**
 * The text a decision writes: a side whole, the picks' text, or the merged content (the base
 * pane's text or the text typed); null before any decision, or where the record holds no text
 * to show for it.
 */
function decidedText(file: MergeFilePreview, resolution: MergeResolution | undefined): string | null {
  switch (resolution?.choice) {
    case undefined:
      return null;
    case 'ours':
      return file.oursContent ?? '';
    case 'theirs':
      return file.theirsContent ?? '';
    case 'base':
      return file.baseContent ?? '';
    case 'merged':
      return resolution.content ?? '';
    case 'blocks':
      return textFromPicks(file, resolution.picks ?? null);
  }
}

/**
 * What the result editor of `file` shows: the text the file will be written with, so that no
 * view says otherwise than the decision; while nothing decides it, the text typed, else the text
 * the editor starts from.
 */
export function editorText(file: MergeFilePreview, card: CardState, resolution: MergeResolution | undefined): string {
  return decidedText(file, resolution) ?? card.typed ?? startText(file, card, resolution);
}

/** Text typed for the file and kept while another act decides it, which the editor does not show. */
export function typedAside(card: CardState, resolution: MergeResolution | undefined): boolean {
  return card.typed !== null && resolution !== undefined && !decidedByText(card, resolution);
}

/** Whether the file's decision in force is the text typed for it. */
function decidedByText(card: CardState, resolution: MergeResolution | undefined): boolean {
  return resolution?.choice === 'merged' && card.picked === null;
}

/** The picks as the decision, when every block has one. */
function decideByPicks(d: Decisions, file: MergeFilePreview, card: CardState, picks: PickState): Decisions {
  const held = d.resolutions[file.path];
  if (picks === card.picks && held?.choice === 'blocks') {
    return d;
  }
  const resolution = blocksResolution(file.path, picks);
  return resolution ? put(d, file.path, { ...card, picks, picked: null }, resolution) : put(d, file.path, { ...card, picks }, held ?? null);
}

/** One user action on the card of `file`. */
export function act(d: Decisions, file: MergeFilePreview, action: CardAction): Decisions {
  const { path } = file;
  const card = cardOf(d, path);
  const resolution = d.resolutions[path];
  const held = resolution ?? null;
  switch (action.kind) {
    case 'pane':
      if (!paneSelectable(file, card.view, action.pane)) {
        return d;
      }
      return put(d, path, { ...card, picked: action.pane }, pickPane(file, action.pane));
    case 'select':
      return put(d, path, { ...card, view: 'select' }, held);
    case 'edit':
      return canEdit(file) ? put(d, path, { ...card, view: 'edit' }, held) : d;
    case 'blocks':
      return hasBlocks(file) ? put(d, path, { ...card, view: 'blocks', picks: card.picks ?? noPicks(blockCount(file)) }, held) : d;
    case 'type':
      return card.view === 'edit' ? put(d, path, { ...card, picked: null, typed: action.text }, editedResolution(file, action.text)) : d;
    case 'useText': {
      if (card.view !== 'edit' || !canEdit(file)) {
        return d;
      }
      // Text kept aside decides again; otherwise what the editor shows becomes the typed text.
      const text = card.typed ?? editorText(file, card, resolution);
      return put(d, path, { ...card, picked: null, typed: text }, editedResolution(file, text));
    }
    case 'restart': {
      // A record carried cut holds only first parts: rebuilding from it would lose the rest.
      if (card.view !== 'edit' || card.typed === null || !canEdit(file)) {
        return d;
      }
      // Typed text that decides the file gives way to the text it started from, which decides
      // it in its place: the editor's text stays the result. Otherwise the editor follows the
      // picks again.
      if (decidedByText(card, resolution)) {
        const text = startText(file, card, undefined);
        return put(d, path, { ...card, typed: text }, editedResolution(file, text));
      }
      return put(d, path, { ...card, typed: null }, held);
    }
    case 'usePicks':
      return card.view === 'blocks' && card.picks ? decideByPicks(d, file, card, card.picks) : d;
    case 'pick':
    case 'all': {
      if (card.view !== 'blocks' || !card.picks) {
        return d;
      }
      const picks =
        action.kind === 'pick'
          ? withPick(card.picks, action.index, action.pick)
          : action.replace
            ? pickAll(card.picks.picks.length, action.pick)
            : fillUndecided(card.picks, action.pick);
      return decideByPicks(d, file, card, picks);
    }
  }
}

/** The conflicted files without a resolution, in their order. */
export function undecided(files: readonly MergeFilePreview[], resolutions: Resolutions): MergeFilePreview[] {
  return files.filter((f) => !Object.hasOwn(resolutions, f.path));
}

/** An undecided file some of whose blocks have a pick. */
function partlyPicked(d: Decisions, path: string): boolean {
  return !Object.hasOwn(d.resolutions, path) && (d.cards[path]?.picks?.decided ?? 0) > 0;
}

export interface BulkSummary {
  /** Undecided files with no pick at all: each takes the side whole. */
  files: number;
  /** Undecided files with some blocks picked: each keeps its picks, the rest take the side. */
  partly: number;
  /** The clean changes the whole-file picks leave out. */
  dropped: number;
  /** Whole files that take the other side because keeping theirs on `side` would clash with a folder. */
  turned: number;
}

/** What picking `side` for every undecided file does. */
export function bulkSummary(files: readonly MergeFilePreview[], d: Decisions, side: 'ours' | 'theirs'): BulkSummary {
  let dropped = 0;
  let whole = 0;
  let partly = 0;
  let turned = 0;
  for (const f of undecided(files, d.resolutions)) {
    if (partlyPicked(d, f.path)) {
      partly++;
      continue;
    }
    whole++;
    const pick = mergingSide(f, side);
    if (pick !== side) {
      turned++;
    }
    for (const drop of droppedChanges(f, pick)) {
      dropped += drop.n;
    }
  }
  return { files: whole, partly, dropped, turned };
}

/**
 * Every undecided file gets `side`: whole, as a click on that pane gives it, where no block has a
 * pick yet; block by block where some have, the picks made staying. Decided files keep their
 * decision, and no card changes its view. A file whose keeping on `side` would clash with a
 * folder gets the other side, the only one that merges (such a file has no blocks to pick).
 */
export function decideAll(d: Decisions, files: readonly MergeFilePreview[], side: 'ours' | 'theirs'): Decisions {
  const left = undecided(files, d.resolutions);
  if (left.length === 0) {
    return d;
  }
  const resolutions = { ...d.resolutions };
  const cards = { ...d.cards };
  for (const f of left) {
    const card = cardOf(d, f.path);
    if (partlyPicked(d, f.path)) {
      const picks = fillUndecided(card.picks!, side);
      resolutions[f.path] = blocksResolution(f.path, picks)!;
      cards[f.path] = { ...card, picks };
    } else {
      const pick = mergingSide(f, side);
      resolutions[f.path] = pickPane(f, pick);
      cards[f.path] = { ...card, picked: pick };
    }
  }
  return { resolutions, cards };
}

export interface EveryConflictSummary {
  /** Undecided blocks that take the side. */
  blocks: number;
  /** The files they are in. */
  files: number;
  /** Undecided files without blocks to pick, left as they are. */
  left: number;
}

/**
 * The picks an undecided file's blocks have, as many as the file has blocks; null where a pick
 * per block cannot decide it. Picks made on a card stand for the same blocks, however much of
 * the record had come when they were made.
 */
function picksOf(d: Decisions, file: MergeFilePreview): PickState | null {
  const total = pickableBlocks(file);
  if (total === 0) {
    return null;
  }
  const made = d.cards[file.path]?.picks;
  return made && made.picks.length === total ? made : noPicks(total);
}

/** What taking `side` for every undecided conflict decides, and what it leaves. */
export function everyConflictSummary(files: readonly MergeFilePreview[], d: Decisions): EveryConflictSummary {
  const out = { blocks: 0, files: 0, left: 0 };
  for (const f of undecided(files, d.resolutions)) {
    const picks = picksOf(d, f);
    if (picks) {
      out.blocks += picks.picks.length - picks.decided;
      out.files++;
    } else {
      out.left++;
    }
  }
  return out;
}

/**
 * Every undecided block of every undecided file takes `side`, the picks made staying: each file
 * is then decided by its picks, so the clean changes of both lines are written with them. Files
 * without blocks stay undecided; decided files keep their decision, and no card changes its view.
 */
export function decideEveryConflict(d: Decisions, files: readonly MergeFilePreview[], side: 'ours' | 'theirs'): Decisions {
  let resolutions: Resolutions | null = null;
  let cards: Record<string, CardState> | null = null;
  for (const f of undecided(files, d.resolutions)) {
    const made = picksOf(d, f);
    if (!made) {
      continue;
    }
    resolutions ??= { ...d.resolutions };
    cards ??= { ...d.cards };
    const picks = fillUndecided(made, side);
    resolutions[f.path] = blocksResolution(f.path, picks)!;
    cards[f.path] = { ...cardOf(d, f.path), picks, picked: null };
  }
  return resolutions && cards ? { resolutions, cards } : d;
}
