// What the whole-side panes mark: the lines of each conflict block read against the base as the
// block view reads them (changed words, added lines), found by line number as the pane draws
// them, so a file of thousands of blocks compares only the blocks near the view.
import type { MergeBlock, MergeFilePreview } from '../../bridge/records';
import { placeBlocks, sourceExcerpt, type BlockPlacement, type ExcerptLine } from '../blocks/blockExcerpts';
import type { Pane } from '../mergeLogic';

/** A side's marks: the line numbered `line`, as compared, or null where nothing is marked. */
export interface LineMarks {
  at: (line: number) => ExcerptLine | null;
  /** The side's number of the first line of the file's first conflict block; null without blocks. */
  first: number | null;
}

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

/** The last block that begins at or before `line` in the side. */
function blockAt(blocks: readonly MergeBlock[], pane: Pane, line: number): number {
  let lo = 0;
  let hi = blocks.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid]![pane].line <= line) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** Each side's marks of a file with conflict blocks; null for one without. Made once per record. */
export function paneMarks(file: MergeFilePreview): Record<Pane, LineMarks> | null {
  const known = marksOf.get(file);
  if (known !== undefined) {
    return known;
  }
  const blocks = file.blocks ?? [];
  let made: Record<Pane, LineMarks> | null = null;
  if (blocks.length > 0) {
    let placement: BlockPlacement | null = null;
    // Each block's lines by side and number, compared when first asked for.
    const compared = new Map<number, Record<Pane, Map<number, ExcerptLine>> | null>();
    const linesOf = (i: number) => {
      if (!compared.has(i)) {
        placement ??= placeBlocks(file);
        const s = placement.sourceOf[i]!;
        if (s < 0) {
          compared.set(i, null);
        } else {
          // The whole line compared: a pane shows all of it, wrapped.
          const excerpt = sourceExcerpt(placement.sources[s]!, blocks[i]!, Infinity, file.baseConflicted === true);
          const byLine = {} as Record<Pane, Map<number, ExcerptLine>>;
          for (const pane of PANES) {
            byLine[pane] = new Map(excerpt[pane].lines.filter((l) => l.inBlock && !l.filler).map((l) => [l.number, l]));
          }
          compared.set(i, byLine);
        }
      }
      return compared.get(i)!;
    };
    made = {} as Record<Pane, LineMarks>;
    for (const pane of PANES) {
      made[pane] = {
        first: blocks[0]![pane].line,
        at: (line) => {
          const i = blockAt(blocks, pane, line);
          if (i < 0 || line >= blocks[i]![pane].line + blocks[i]![pane].count) {
            return null;
          }
          return linesOf(i)?.[pane].get(line) ?? null;
        },
      };
    }
  }
  marksOf.set(file, made);
  return made;
}

const marksOf = new WeakMap<MergeFilePreview, Record<Pane, LineMarks> | null>();
