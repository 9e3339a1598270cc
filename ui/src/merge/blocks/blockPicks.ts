// The choice per conflict block of one file: which blocks have a pick, and the resolution they
// make once every block has one.
import type { BlockPick, MergeFilePreview, MergeResolution } from '../../bridge/records';
import { canKeepBase } from '../mergeLogic';

/** A conflict that was merged as text and can be decided block by block. */
export function hasBlocks(file: MergeFilePreview): boolean {
  return Array.isArray(file.blocks) && file.blocks.length > 0;
}

export function blockCount(file: MergeFilePreview): number {
  return file.blocks?.length ?? 0;
}

/** Whether a line keeps the file: some text, bytes or size of that side travelled. */
function sidePresent(file: MergeFilePreview, side: 'ours' | 'theirs'): boolean {
  const [text, bytes, size] =
    side === 'ours' ? [file.oursContent, file.oursContentBase64, file.oursSize] : [file.theirsContent, file.theirsContentBase64, file.theirsSize];
  return text !== null || (bytes ?? null) !== null || (size ?? null) !== null;
}

/**
 * How many conflict blocks a pick per block decides in `file`, also where the record came
 * without its block list (a preview too large for every list): the backend counts one conflict
 * per block of a text merge, so more than one conflict means blocks; a record that carries the
 * clean counts of a text merge with both lines keeping the file has blocks too. 0 where the
 * file has none (binary, deleted on one line, decided whole) or the record cannot tell.
 */
export function pickableBlocks(file: MergeFilePreview): number {
  if (file.blocks !== undefined) {
    return file.blocks?.length ?? 0;
  }
  if (file.conflicts > 1) {
    return file.conflicts;
  }
  return Object.hasOwn(file, 'cleanFromOurs') && sidePresent(file, 'ours') && sidePresent(file, 'theirs') ? file.conflicts : 0;
}

/** The picks a block offers: the base only where the file has one that can be kept. */
export function offeredPicks(file: MergeFilePreview): readonly BlockPick[] {
  return canKeepBase(file) ? ['ours', 'theirs', 'both', 'base'] : ['ours', 'theirs', 'both'];
}

export interface PickState {
  /** One entry per block, in file order; null while the block is undecided. */
  picks: readonly (BlockPick | null)[];
  /** How many entries are not null. */
  decided: number;
}

export function noPicks(total: number): PickState {
  return { picks: new Array<BlockPick | null>(total).fill(null), decided: 0 };
}

export function pickAll(total: number, pick: BlockPick): PickState {
  return { picks: new Array<BlockPick>(total).fill(pick), decided: total };
}

/**
 * The state with block `index` picked. A copy: a thousand entries copy in microseconds, and a
 * new list is what tells the views that something changed.
 */
export function withPick(state: PickState, index: number, pick: BlockPick): PickState {
  if (state.picks[index] === pick) {
    return state;
  }
  const picks = state.picks.slice();
  const decided = state.decided + (picks[index] === null ? 1 : 0);
  picks[index] = pick;
  return { picks, decided };
}

/** The state with every block that has no pick yet given `pick`; the picks made stay. */
export function fillUndecided(state: PickState, pick: BlockPick): PickState {
  if (state.decided === state.picks.length) {
    return state;
  }
  return { picks: state.picks.map((p) => p ?? pick), decided: state.picks.length };
}

/** The file's resolution once every block has a pick; none until then. */
export function blocksResolution(path: string, state: PickState): MergeResolution | null {
  if (state.decided < state.picks.length || state.picks.length === 0) {
    return null;
  }
  return { path, choice: 'blocks', picks: state.picks as readonly BlockPick[], content: null, contentBase64: null };
}
