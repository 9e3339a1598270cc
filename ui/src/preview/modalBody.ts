import type { DiffFileResult, DiffLine } from '../bridge/records';
import { isBinaryFile } from '../diff/binary';

export type ModalBody = 'loading' | 'error' | 'binary' | 'annotated' | 'none';

/** What the preview modal's body shows, by the first rule that applies. */
export function modalBody(file: DiffFileResult | null, loading: boolean, error: string | null): ModalBody {
  if (loading) {
    return 'loading';
  }
  if (error !== null) {
    return 'error';
  }
  if (file === null) {
    return 'none';
  }
  if (isBinaryFile(file)) {
    return 'binary';
  }
  return file.diff ? 'annotated' : 'none';
}

/**
 * The lines the modal hands to the annotated rows. Dropping unchanged lines (and the runs a
 * big text's record left out) first lets a deletion and the next insertion join into one
 * replace row across the gap.
 */
export function modalLines(file: DiffFileResult | null, changesOnly: boolean): readonly DiffLine[] {
  const lines = file?.diff?.lines ?? [];
  return changesOnly ? lines.filter((l) => l.tag === 'delete' || l.tag === 'insert') : lines;
}
