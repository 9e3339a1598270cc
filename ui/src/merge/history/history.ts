// Undo and redo of the merge dialog's decisions, for the dialog's life. A step keeps, for each
// file an act changed, the file's card and resolution before and after it: the objects the
// decisions already hold, shared, never copies of the whole dialog. A bulk choice over 3,000
// files is one step of 3,000 small entries; a block pick is one entry.
import type { BlockPick, MergeFilePreview, MergeResolution } from '../../bridge/records';
import type { Pane } from '../mergeLogic';
import { act, decideAll, decideEveryConflict, everyConflictSummary, NO_DECISIONS, undecided, type CardAction, type CardState, type Decisions } from '../cards/cardStates';

/** One file as the dialog holds it; `undefined` where it holds nothing for the file. */
interface FileState {
  card: CardState | undefined;
  resolution: MergeResolution | undefined;
}

interface Change {
  path: string;
  before: FileState;
  after: FileState;
}

/** What a step did, to say it beside the undo and redo buttons. */
export type StepWhat =
  | { kind: 'pane'; path: string; pane: Pane }
  | { kind: 'pick'; path: string; index: number; pick: BlockPick }
  | { kind: 'all'; path: string; pick: BlockPick; replaced: boolean }
  | { kind: 'bulk'; side: 'ours' | 'theirs'; files: number }
  | { kind: 'bulkBlocks'; side: 'ours' | 'theirs'; blocks: number; files: number }
  | { kind: 'type' | 'useText' | 'usePicks' | 'restart'; path: string };

interface Step {
  what: StepWhat;
  changes: readonly Change[];
}

/** A stack as a list of links: a push shares everything below it. */
interface Stack {
  step: Step;
  below: Stack | null;
}

/** The decisions in force with the steps that led to them and those undone since. */
export interface Journal {
  decisions: Decisions;
  done: Stack | null;
  undone: Stack | null;
}

export const NO_JOURNAL: Journal = { decisions: NO_DECISIONS, done: null, undone: null };

function stateOf(d: Decisions, path: string): FileState {
  return { card: d.cards[path], resolution: d.resolutions[path] };
}

/** A click that gives a file the decision it has makes a new object, and no step. */
function sameResolution(x: MergeResolution | undefined, y: MergeResolution | undefined): boolean {
  return x === y || (x !== undefined && y !== undefined && x.choice === y.choice && x.content === y.content && x.picks === y.picks);
}

function changesBetween(before: Decisions, after: Decisions, paths: readonly string[]): Change[] {
  const changes: Change[] = [];
  for (const path of paths) {
    const b = stateOf(before, path);
    const a = stateOf(after, path);
    if (b.card !== a.card || !sameResolution(b.resolution, a.resolution)) {
      changes.push({ path, before: b, after: a });
    }
  }
  return changes;
}

/** The decisions with each changed file put back to one side of its change. */
function applied(d: Decisions, changes: readonly Change[], side: 'before' | 'after'): Decisions {
  const resolutions = { ...d.resolutions };
  const cards = { ...d.cards };
  for (const c of changes) {
    const s = c[side];
    if (s.card) {
      cards[c.path] = s.card;
    } else {
      delete cards[c.path];
    }
    if (s.resolution) {
      resolutions[c.path] = s.resolution;
    } else {
      delete resolutions[c.path];
    }
  }
  return { resolutions, cards };
}

/** What a card's act is called in the history; null for the view switches, which decide nothing. */
function whatOf(file: MergeFilePreview, action: CardAction): StepWhat | null {
  const { path } = file;
  switch (action.kind) {
    case 'select':
    case 'edit':
    case 'blocks':
      return null;
    case 'pane':
      return { kind: 'pane', path, pane: action.pane };
    case 'pick':
      return { kind: 'pick', path, index: action.index, pick: action.pick };
    case 'all':
      return { kind: 'all', path, pick: action.pick, replaced: action.replace === true };
    case 'type':
    case 'useText':
    case 'usePicks':
    case 'restart':
      return { kind: action.kind, path };
  }
}

/**
 * The journal after `after` replaced its decisions by an act called `what` on `paths`. An act
 * that changed nothing leaves the history alone, and so does a view switch; typing goes on in
 * the step it started while nothing else came between.
 */
function recorded(j: Journal, after: Decisions, what: StepWhat | null, paths: readonly string[]): Journal {
  if (after === j.decisions) {
    return j;
  }
  const changes = what ? changesBetween(j.decisions, after, paths) : [];
  if (!what || changes.length === 0) {
    return { ...j, decisions: after };
  }
  const top = j.done?.step;
  if (what.kind === 'type' && top?.what.kind === 'type' && top.what.path === what.path && j.undone === null) {
    const typing: Step = { what, changes: [{ ...top.changes[0]!, after: changes[0]!.after }] };
    return { decisions: after, done: { step: typing, below: j.done!.below }, undone: null };
  }
  return { decisions: after, done: { step: { what, changes }, below: j.done }, undone: null };
}

/** One act on one file's card. */
export function actOn(j: Journal, file: MergeFilePreview, action: CardAction): Journal {
  return recorded(j, act(j.decisions, file, action), whatOf(file, action), [file.path]);
}

/** The bulk choice: one step, however many files it decides. */
export function decideAllOn(j: Journal, files: readonly MergeFilePreview[], side: 'ours' | 'theirs'): Journal {
  const left = undecided(files, j.decisions.resolutions).map((f) => f.path);
  return recorded(j, decideAll(j.decisions, files, side), { kind: 'bulk', side, files: left.length }, left);
}

/** The by-conflict bulk choice: one step, however many blocks and files it decides. */
export function decideEveryConflictOn(j: Journal, files: readonly MergeFilePreview[], side: 'ours' | 'theirs'): Journal {
  const { blocks, files: decided } = everyConflictSummary(files, j.decisions);
  const left = undecided(files, j.decisions.resolutions).map((f) => f.path);
  return recorded(j, decideEveryConflict(j.decisions, files, side), { kind: 'bulkBlocks', side, blocks, files: decided }, left);
}

/** The state before the last step done; the journal itself when there is none. */
export function undo(j: Journal): Journal {
  if (!j.done) {
    return j;
  }
  const { step, below } = j.done;
  return { decisions: applied(j.decisions, step.changes, 'before'), done: below, undone: { step, below: j.undone } };
}

/** The state after the last step undone; the journal itself when there is none. */
export function redo(j: Journal): Journal {
  if (!j.undone) {
    return j;
  }
  const { step, below } = j.undone;
  return { decisions: applied(j.decisions, step.changes, 'after'), done: { step, below: j.done }, undone: below };
}

export function nextUndo(j: Journal): StepWhat | null {
  return j.done?.step.what ?? null;
}

export function nextRedo(j: Journal): StepWhat | null {
  return j.undone?.step.what ?? null;
}

/** The one file a step changed, to bring into view; null for a step over many. */
export function stepPath(what: StepWhat): string | null {
  return what.kind === 'bulk' || what.kind === 'bulkBlocks' ? null : what.path;
}
