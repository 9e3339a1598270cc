// The text a file merged line by line holds once each conflict block is replaced by its pick:
// where manual edit of such a file starts, so that neither line's clean changes nor the picks
// made so far are lost by switching to it.
import type { BlockPick, MergeBlock, MergeBlockSide, MergeFilePreview } from '../../bridge/records';
import type { Pane } from '../mergeLogic';

/** The merge writes markers of this many characters. */
const MARKER_SIZE = 7;

// Texts here run to many megabytes: a text is walked by offsets into it, never split into an
// array of its lines, whose hundreds of thousands of strings held the window for a third of a
// second when manual edit opened on a 12 MiB file.

/** Where the line that starts at `at` ends, its line end included. */
function lineEnd(text: string, at: number): number {
  const end = text.indexOf('\n', at);
  return end === -1 ? text.length : end + 1;
}

/** Whether a marker line of character `c` starts at `at`: the marker alone, or a blank and a label after it. */
function isMarker(text: string, at: number, c: string): boolean {
  if (at >= text.length || !text.startsWith(c.repeat(MARKER_SIZE), at)) {
    return false;
  }
  const next = text[at + MARKER_SIZE];
  return next === undefined || next === ' ' || next === '\n' || next === '\r';
}

/**
 * A side's text with where its lines start, found only as far as a block asks: the blocks come in
 * the order of their lines, and the text after the last one is never walked.
 */
class Lines {
  private readonly starts: number[] = [];
  /** Where the next line not in `starts` yet begins (the text's length once all are). */
  private next = 0;

  constructor(readonly text: string) {}

  /** Where line `i` (from 0) starts: the text's length past its last line. */
  start(i: number): number {
    while (this.starts.length <= i && this.next < this.text.length) {
      this.starts.push(this.next);
      this.next = lineEnd(this.text, this.next);
    }
    return i < this.starts.length ? this.starts[i]! : this.text.length;
  }

  /** Whether the text has at least `n` lines (a last line without line end counts). */
  has(n: number): boolean {
    return n === 0 || this.start(n - 1) < this.text.length;
  }
}

/** The text of a side's lines of a block, or null when the side has no such lines. */
function sideSlice(side: Lines, part: MergeBlockSide): string | null {
  if (part.count === 0) {
    return '';
  }
  const first = part.line - 1;
  const last = first + part.count;
  if (first < 0 || !side.has(last)) {
    return null;
  }
  return side.text.slice(side.start(first), side.start(last));
}

/**
 * Where the section ends when the merged text holds it at `at` as the merge writes it (the
 * side's lines exactly, the last with a line end added when it has none); -1 when it does not.
 */
function sectionEnd(merged: string, at: number, section: string): number {
  if (!merged.startsWith(section, at)) {
    return -1;
  }
  const end = at + section.length;
  if (section === '' || section.endsWith('\n')) {
    return end;
  }
  if (merged[end] === '\n') {
    return end + 1;
  }
  return merged.startsWith('\r\n', end) ? end + 2 : -1;
}

interface SideLines {
  ours: Lines;
  base: Lines;
  theirs: Lines;
}

/**
 * Where block `block`, written in the merged text from `at` on, ends (just after its last
 * marker line), or -1 when the text there is not that block (a line of the file that only looks
 * like a marker).
 */
function blockEnd(merged: string, at: number, block: MergeBlock, sides: SideLines): number {
  const parts: [Pane, string][] = [
    ['ours', '|'],
    ['base', '='],
    ['theirs', '>'],
  ];
  if (!isMarker(merged, at, '<')) {
    return -1;
  }
  let k = lineEnd(merged, at);
  for (const [pane, closing] of parts) {
    const section = sideSlice(sides[pane], block[pane]);
    k = section === null ? -1 : sectionEnd(merged, k, section);
    if (k < 0 || !isMarker(merged, k, closing)) {
      return -1;
    }
    k = lineEnd(merged, k);
  }
  return k;
}

/** The text a pick puts in place of a block, as the merge writes it when it applies picks. */
function pickedText(block: MergeBlock, pick: BlockPick | null, sides: SideLines, crlf: boolean): string {
  switch (pick) {
    case 'theirs':
      return sideSlice(sides.theirs, block.theirs)!;
    case 'base':
      return sideSlice(sides.base, block.base)!;
    case 'both': {
      const ours = sideSlice(sides.ours, block.ours)!;
      const joint = ours !== '' && !ours.endsWith('\n') ? (crlf ? '\r\n' : '\n') : '';
      return ours + joint + sideSlice(sides.theirs, block.theirs)!;
    }
    default:
      // An undecided block keeps the target's lines.
      return sideSlice(sides.ours, block.ours)!;
  }
}

/** The last text made for a record, by its picks: opening the editor asks for it more than once. */
const made = new WeakMap<MergeFilePreview, { picks: string; text: string | null }>();

/**
 * The file's merged text with every conflict block replaced by its pick (`picks[i]` for block
 * i, null or missing: the target's lines), every clean change of both lines kept. Made from the
 * merged text with its markers by skipping each block's markers and sections (their line counts
 * are the blocks') and taking the picked lines from that side's own text, so the bytes are the
 * side's exactly. Null when the record holds no such text or its blocks do not match it.
 */
export function textFromPicks(file: MergeFilePreview, picks: readonly (BlockPick | null)[] | null): string | null {
  const key = (file.blocks ?? []).map((_, i) => picks?.[i] ?? '-').join(',');
  let last = made.get(file);
  if (last?.picks !== key) {
    last = { picks: key, text: madeFromPicks(file, picks) };
    made.set(file, last);
  }
  return last.text;
}

function madeFromPicks(file: MergeFilePreview, picks: readonly (BlockPick | null)[] | null): string | null {
  const blocks = file.blocks;
  const merged = file.mergedContent;
  if (!Array.isArray(blocks) || blocks.length === 0 || merged === null || file.oursContent === null || file.theirsContent === null) {
    return null;
  }
  const sides: SideLines = {
    ours: new Lines(file.oursContent),
    base: new Lines(file.baseContent ?? ''),
    theirs: new Lines(file.theirsContent),
  };
  const out: string[] = [];
  let at = 0;
  for (const [i, block] of blocks.entries()) {
    // Text before the block is the merged text's own, up to its first marker line.
    let start = at;
    let end = -1;
    for (;;) {
      start = merged.indexOf('<'.repeat(MARKER_SIZE), start);
      if (start === -1) {
        return null;
      }
      if (start === 0 || merged[start - 1] === '\n') {
        end = blockEnd(merged, start, block, sides);
        if (end >= 0) {
          break;
        }
      }
      start = lineEnd(merged, start);
    }
    const pick = picks?.[i] ?? null;
    if (pick === 'base' && file.baseContent === null) {
      return null;
    }
    const crlf = merged.startsWith('\r\n', lineEnd(merged, start) - 2);
    out.push(merged.slice(at, start), pickedText(block, pick, sides, crlf));
    at = end;
  }
  out.push(merged.slice(at));
  return out.join('');
}
