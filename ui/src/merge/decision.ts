// What each conflicted file is decided as, in the words the dialog's list, filter and cards use.
import type { MergeFilePreview } from '../bridge/records';
import type { Decisions } from './cardStates';

/** `none` also stands for a file whose blocks are only partly picked. */
export type DecisionKind = 'none' | 'ours' | 'theirs' | 'base' | 'blocks' | 'edit';

export function decisionOf(d: Decisions, file: MergeFilePreview): DecisionKind {
  const resolution = d.resolutions[file.path];
  if (!resolution) {
    return 'none';
  }
  switch (resolution.choice) {
    case 'ours':
    case 'theirs':
    case 'base':
    case 'blocks':
      return resolution.choice;
    case 'merged':
      return 'edit';
  }
}

export function isDecided(d: Decisions, file: MergeFilePreview): boolean {
  return decisionOf(d, file) !== 'none';
}
