// The order the merge dialog lists conflicted files in: as a file manager shows a tree, not as the
// bytes of the paths sort. "file10" after "file2", each folder's files together, words in the
// interface language's order.
import type { MergeFilePreview } from '../../bridge/records';

/**
 * Compares repository paths ("a/b/c.txt") folder by folder: by the first segment where two paths
 * part, in the collation of `language` with numbers by value, so that a folder's files stay
 * together whatever characters follow its name elsewhere ("a/x" before "a-b/x"). Names the
 * collation finds equal (it may ignore some marks) fall back to their code units, so that the
 * order never depends on the order given.
 */
export function pathOrder(language: string): (a: string, b: string) => number {
  const bySegments = segmentOrder(language);
  return (a, b) => (a === b ? 0 : bySegments(a.split('/'), b.split('/')));
}

/** `pathOrder` over paths already split at their slashes. */
function segmentOrder(language: string): (x: readonly string[], y: readonly string[]) => number {
  let collator: Intl.Collator;
  try {
    collator = new Intl.Collator(language, { numeric: true });
  } catch {
    // A language tag the engine does not know still gets numbers by value.
    collator = new Intl.Collator(undefined, { numeric: true });
  }
  return (x, y) => {
    for (let i = 0; i < x.length && i < y.length; i++) {
      if (x[i] === y[i]) {
        continue;
      }
      const byName = collator.compare(x[i]!, y[i]!);
      if (byName !== 0) {
        return byName;
      }
      return x[i]! < y[i]! ? -1 : 1;
    }
    // One path is a prefix folder of the other: not two files of one tree, but kept total.
    return x.length - y.length;
  };
}

/** The files in `pathOrder` of `language`, as a new array; each path is split once. */
export function inPathOrder(files: readonly MergeFilePreview[], language: string): MergeFilePreview[] {
  const order = segmentOrder(language);
  return files
    .map((file) => ({ file, segments: file.path.split('/') }))
    .sort((a, b) => order(a.segments, b.segments))
    .map((k) => k.file);
}
