// What the whole-side panes mark: the lines of each conflict block read against the base as the
// block view reads them (changed words, added lines), and where a side carried whole changed
// lines between conflicts, those too. Found by line number as the pane draws them, so a file of
// thousands of blocks compares only the parts near the view.
import type { MergeBlock, MergeFilePreview } from '../../bridge/records';
import { differingLines, lineStarts, placeBlocks, sourceExcerpt, type BlockPlacement, type ExcerptLine } from '../blocks/blockExcerpts';
import type { Pane } from '../mergeLogic';

/** A side's marks: the line numbered `line`, as compared, or null where nothing is marked. */
export interface LineMarks {
  at: (line: number) => ExcerptLine | null;
  /** The side's number of the first line of the file's first conflict block; null without blocks. */
  first: number | null;
}

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

const placements = new WeakMap<MergeFilePreview, BlockPlacement>();

/**
 * Where a record's blocks are, made once per record: the marks and the panes scrolling together
 * both read its lines, and each side's line starts are then found once.
 */
export function recordPlacement(file: MergeFilePreview): BlockPlacement {
  let placement = placements.get(file);
  if (!placement) {
    placement = placeBlocks(file);
    placements.set(file, placement);
  }
  return placement;
}

/** The last block that begins at or before `line` in the side. */
export function blockAt(blocks: readonly MergeBlock[], pane: Pane, line: number): number {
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
        placement ??= recordPlacement(file);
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
    // Between conflicts (gap g lies before block g) each side is read against the base's lines
    // there, as a block of its own, the lines both begin and end with alike left out. Only of a
    // record that carries its sides whole: the parts of a cut one hold little but conflicts.
    const gaps = new Map<string, Map<number, ExcerptLine> | null>();
    // The side's lines by number, the base's by number and a half.
    const gapLinesOf = (side: 'ours' | 'theirs', g: number) => {
      const key = `${side}${g}`;
      if (!gaps.has(key)) {
        placement ??= recordPlacement(file);
        const source = placement.sources[0];
        let found: Map<number, ExcerptLine> | null = null;
        if (source && !Array.isArray(file.regions) && placement.sourceOf[0] === 0) {
          const end = (p: Pane) => source[p].firstLine + (source[p].starts ??= lineStarts(source[p].text)).length - 1;
          const from = (p: Pane) => (g > 0 ? blocks[g - 1]![p].line + blocks[g - 1]![p].count : 1);
          const to = (p: Pane) => (g < blocks.length ? blocks[g]![p].line : end(p));
          const range = differingLines(source[side], from(side), to(side), source.base, from('base'), to('base'));
          if (range) {
            const [sFrom, sTo, bFrom, bTo] = range;
            const other = side === 'ours' ? 'theirs' : 'ours';
            const gap = {
              base: { line: bFrom, count: bTo - bFrom },
              [side]: { line: sFrom, count: sTo - sFrom },
              [other]: { line: from(other), count: 0 },
            } as unknown as MergeBlock;
            const excerpt = sourceExcerpt(source, gap, Infinity, file.baseConflicted === true);
            const own = (l: ExcerptLine) => l.inBlock && !l.filler;
            found = new Map([
              ...excerpt[side].lines.filter(own).map((l): [number, ExcerptLine] => [l.number, l]),
              ...excerpt.base.lines.filter(own).map((l): [number, ExcerptLine] => [l.number + 0.5, l]),
            ]);
          }
        }
        gaps.set(key, found);
      }
      return gaps.get(key)!;
    };
    made = {} as Record<Pane, LineMarks>;
    for (const pane of PANES) {
      made[pane] = {
        first: blocks[0]![pane].line,
        at: (line) => {
          const i = blockAt(blocks, pane, line);
          if (i >= 0 && line < blocks[i]![pane].line + blocks[i]![pane].count) {
            return linesOf(i)?.[pane].get(line) ?? null;
          }
          // The base between conflicts is read against the target, as in a block.
          const found = gapLinesOf(pane === 'base' ? 'ours' : pane, i + 1);
          return found?.get(pane === 'base' ? line + 0.5 : line) ?? null;
        },
      };
    }
  }
  marksOf.set(file, made);
  return made;
}

const marksOf = new WeakMap<MergeFilePreview, Record<Pane, LineMarks> | null>();
