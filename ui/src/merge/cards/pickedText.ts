// The text a file merged line by line holds once each conflict block is replaced by its pick:
// where manual edit of such a file starts, so that neither line's clean changes nor the picks
// made so far are lost by switching to it.
import type { BlockPick, MergeBlock, MergeBlockSide, MergeFilePreview } from '../../bridge/records';
import type { Pane } from '../mergeLogic';

/** The merge writes markers of this many characters. */
const MARKER_SIZE = 7;

/** A text's lines, each with its line end; a last line without one is kept as it is. */
function splitLines(text: string): string[] {
  const lines: string[] = [];
  let from = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) {
    lines.push(text.slice(from, at + 1));
    from = at + 1;
  }
  if (from < text.length) {
    lines.push(text.slice(from));
  }
  return lines;
}

/** A marker line of the merged text: the marker alone, or followed by a blank and a label. */
function isMarker(line: string | undefined, c: string): boolean {
  if (line === undefined || line.length < MARKER_SIZE || line.slice(0, MARKER_SIZE) !== c.repeat(MARKER_SIZE)) {
    return false;
  }
  const next = line[MARKER_SIZE];
  return next === undefined || next === ' ' || next === '\n' || next === '\r';
}

function sideSlice(lines: readonly string[], side: MergeBlockSide): string[] | null {
  if (side.count === 0) {
    return [];
  }
  const first = side.line - 1;
  return first >= 0 && first + side.count <= lines.length ? lines.slice(first, first + side.count) : null;
}

/**
 * Whether merged lines [at, at + section.length) hold the section as the merge writes it: the
 * side's lines exactly, the last with a line end added when it has none.
 */
function holdsSection(merged: readonly string[], at: number, section: readonly string[]): boolean {
  for (let k = 0; k < section.length; k++) {
    const line = merged[at + k];
    const own = section[k]!;
    const added = k === section.length - 1 && !own.endsWith('\n') && (line === `${own}\n` || line === `${own}\r\n`);
    if (line !== own && !added) {
      return false;
    }
  }
  return true;
}

interface SideLines {
  ours: string[];
  base: string[];
  theirs: string[];
}

/**
 * Where block `block` is written in the merged lines from `at` on: the index of its last marker
 * line, or -1 when the lines there are not that block (a line of the file that only looks like
 * a marker).
 */
function blockEnd(merged: readonly string[], at: number, block: MergeBlock, sides: SideLines): number {
  const parts: [Pane, string][] = [
    ['ours', '|'],
    ['base', '='],
    ['theirs', '>'],
  ];
  if (!isMarker(merged[at], '<')) {
    return -1;
  }
  let k = at + 1;
  for (const [pane, closing] of parts) {
    const section = sideSlice(sides[pane], block[pane]);
    if (section === null || !holdsSection(merged, k, section)) {
      return -1;
    }
    k += section.length;
    if (!isMarker(merged[k], closing)) {
      return -1;
    }
    k++;
  }
  return k - 1;
}

/** The lines a pick puts in place of a block, as the merge writes them when it applies picks. */
function pickedLines(block: MergeBlock, pick: BlockPick | null, sides: SideLines, crlf: boolean): string[] {
  switch (pick) {
    case 'theirs':
      return sideSlice(sides.theirs, block.theirs)!;
    case 'base':
      return sideSlice(sides.base, block.base)!;
    case 'both': {
      const ours = sideSlice(sides.ours, block.ours)!;
      const last = ours.length - 1;
      if (last >= 0 && !ours[last]!.endsWith('\n')) {
        ours[last] += crlf ? '\r\n' : '\n';
      }
      return ours.concat(sideSlice(sides.theirs, block.theirs)!);
    }
    default:
      // An undecided block keeps the target's lines.
      return sideSlice(sides.ours, block.ours)!;
  }
}

/**
 * The file's merged text with every conflict block replaced by its pick (`picks[i]` for block
 * i, null or missing: the target's lines), every clean change of both lines kept. Made from the
 * merged text with its markers by skipping each block's markers and sections (their line counts
 * are the blocks') and taking the picked lines from that side's own text, so the bytes are the
 * side's exactly. Null when the record holds no such text or its blocks do not match it.
 */
export function textFromPicks(file: MergeFilePreview, picks: readonly (BlockPick | null)[] | null): string | null {
  const blocks = file.blocks;
  if (!Array.isArray(blocks) || blocks.length === 0 || file.mergedContent === null || file.oursContent === null || file.theirsContent === null) {
    return null;
  }
  const merged = splitLines(file.mergedContent);
  const sides: SideLines = {
    ours: splitLines(file.oursContent),
    base: splitLines(file.baseContent ?? ''),
    theirs: splitLines(file.theirsContent),
  };
  const out: string[] = [];
  let at = 0;
  for (const [i, block] of blocks.entries()) {
    let end = -1;
    // Lines before the block are the merged text's own, up to its first marker.
    for (; at < merged.length; at++) {
      end = blockEnd(merged, at, block, sides);
      if (end >= 0) {
        break;
      }
      out.push(merged[at]!);
    }
    if (end < 0) {
      return null;
    }
    const crlf = merged[at]!.endsWith('\r\n');
    const pick = picks?.[i] ?? null;
    if (pick === 'base' && file.baseContent === null) {
      return null;
    }
    for (const line of pickedLines(block, pick, sides, crlf)) {
      out.push(line);
    }
    at = end + 1;
  }
  for (; at < merged.length; at++) {
    out.push(merged[at]!);
  }
  return out.join('');
}
