// The dialog's counts in words that say what they count: files where files are counted, conflicts
// (blocks) where blocks are, each number grouped as the reader's locale writes it.
import type { MergePreview } from '../bridge/records';
import { countText } from '../i18n/numbers';
import { translate } from '../i18n/translate';
import { conflictFiles } from './mergeLogic';

/** The header's line: the files with conflicts, the conflicts they hold, the files merged alone. */
export function summaryText(preview: MergePreview): string {
  const auto = countText(preview.autoMergedCount);
  const files = preview.conflictCount;
  if (files === 0) {
    return translate('merge.summaryClean', { auto });
  }
  let blocks = 0;
  for (const f of conflictFiles(preview)) {
    blocks += f.conflicts;
  }
  return translate('merge.summary', {
    files: translate(files === 1 ? 'merge.summaryFile' : 'merge.summaryFiles', { n: countText(files) }),
    conflicts: translate(blocks === 1 ? 'merge.summaryBlock' : 'merge.summaryBlocks', { n: countText(blocks) }),
    auto,
  });
}

/** The footer's line while files wait for a decision. */
export function unresolvedText(files: number): string {
  return translate(files === 1 ? 'merge.unresolvedOne' : 'merge.unresolved', { n: countText(files) });
}
