// A conflicted file whose keeping as a file would clash with a folder of the other line: only
// the other side's whole-file pick merges, so that is the side the dialog offers for it.
import type { MergeFilePreview } from '../../bridge/records';

export type Side = 'ours' | 'theirs';

function otherSide(side: Side): Side {
  return side === 'ours' ? 'theirs' : 'ours';
}

/** The side whose pick keeps the file and so clashes; null for a file without a clash. */
export function clashingSide(file: MergeFilePreview): Side | null {
  return file.clash?.choice ?? null;
}

/** The side that merges where `side` is asked for: the other one when `side` would clash. */
export function mergingSide(file: MergeFilePreview, side: Side): Side {
  return clashingSide(file) === side ? otherSide(side) : side;
}

/** The side the card proposes for a clashing file; null for a file without a clash. */
export function clashFreeSide(file: MergeFilePreview): Side | null {
  const clashing = clashingSide(file);
  return clashing ? otherSide(clashing) : null;
}
