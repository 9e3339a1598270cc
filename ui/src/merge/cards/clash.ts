// A conflicted file whose keeping as a file would clash with a folder of the other line: only
// the other side's whole-file pick merges, so that is the side the dialog offers for it.
import type { MergeFilePreview, MergeResolution } from '../../bridge/records';
import { translate } from '../../i18n/translate';
import type { Resolutions } from '../mergeLogic';
import { versionName } from '../versionNames';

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

/**
 * Whether the decision in force keeps the file where the other line holds a folder: every
 * decision but the clash-free side's whole pick does, and the merge refuses it.
 */
export function keepsClash(file: MergeFilePreview, resolution: MergeResolution | undefined): boolean {
  const free = clashFreeSide(file);
  return free !== null && resolution !== undefined && resolution.choice !== free;
}

/** The files decided in a way the merge refuses, in their order. */
export function clashingDecisions(files: readonly MergeFilePreview[], resolutions: Resolutions): MergeFilePreview[] {
  return files.filter((f) => keepsClash(f, resolutions[f.path]));
}

/**
 * What the footer says while decisions clash: the first such file with its folder and the
 * version holding it, or the first with how many more.
 */
export function clashFooterText(clashing: readonly MergeFilePreview[], numbers: ReadonlyMap<string, number>): string {
  const first = clashing[0]!;
  if (clashing.length > 1) {
    return translate('merge.clashFooterMore', { path: first.path, n: clashing.length - 1 });
  }
  return translate('merge.clashFooter', {
    path: first.path,
    folder: first.clash?.folder ?? '',
    version: first.clash ? versionName(numbers, first.clash.version) : '',
  });
}
