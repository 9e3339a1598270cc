// The undo and redo buttons' words for a step, in the current language.
import type { BlockPick } from '../../bridge/records';
import type { MessageKey } from '../../i18n/messages';
import { translate } from '../../i18n/translate';
import type { StepWhat } from './history';

const SIDES: Record<BlockPick, MessageKey> = {
  ours: 'merge.sideOurs',
  theirs: 'merge.sideTheirs',
  base: 'merge.sideBase',
  both: 'merge.sideBoth',
};

const grouped = (n: number) => n.toLocaleString('en-US');

export function stepWords(what: StepWhat): string {
  switch (what.kind) {
    case 'pane':
      return translate('merge.stepPane', { path: what.path, side: translate(SIDES[what.pane]) });
    case 'pick':
      return translate('merge.stepPick', { n: grouped(what.index + 1), path: what.path, side: translate(SIDES[what.pick]) });
    case 'all':
      return translate(what.replaced ? 'merge.stepAllReplace' : 'merge.stepAll', { path: what.path, side: translate(SIDES[what.pick]) });
    case 'bulk':
      return translate('merge.stepBulk', { side: translate(SIDES[what.side]), n: grouped(what.files) });
    case 'bulkBlocks':
      return translate('merge.stepEveryConflict', {
        side: translate(SIDES[what.side]),
        files: translate(what.files === 1 ? 'merge.fileCount' : 'merge.filesCount', { n: grouped(what.files) }),
        blocks: translate(what.blocks === 1 ? 'merge.conflictCount' : 'merge.conflictsCount', { n: grouped(what.blocks) }),
      });
    case 'type':
      return translate('merge.stepType', { path: what.path });
    case 'useText':
      return translate('merge.stepUseText', { path: what.path });
    case 'usePicks':
      return translate('merge.stepUsePicks', { path: what.path });
    case 'restart':
      return translate('merge.stepRestart', { path: what.path });
  }
}

/** The tooltip of the undo or redo button: what it would do, or that there is nothing to. */
export function historyTip(which: 'undo' | 'redo', what: StepWhat | null): string {
  if (!what) {
    return translate(which === 'undo' ? 'merge.undoNone' : 'merge.redoNone');
  }
  return translate(which === 'undo' ? 'merge.undoWhat' : 'merge.redoWhat', { what: stepWords(what) });
}
