// What the view of a file's conflict blocks shows of each block: its lines in the three sides
// with a few lines around them, taken from the sides the record carries whole, or from the
// conflicting regions of a cut record, which hold each block they reach with its context.
import type { MergeBlock, MergeBlockSide, MergeFilePreview, MergeRegion } from '../bridge/records';
import type { Pane } from './mergeLogic';
import { lineCount } from './paneLayout';

/** Unchanged lines shown before and after a block in each side (as many as a region holds). */
export const BLOCK_CONTEXT_LINES = 3;
/**
 * Characters of one line shown at most: a one-line file of megabytes would otherwise be laid out
 * whole, three times, for a single block.
 */
export const BLOCK_LINE_MAX_CHARS = 1000;

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

/** Some whole lines of one side: the text from line `firstLine` (1-based) on. */
export interface SideLines {
  text: string;
  firstLine: number;
  /** Where each line starts in `text`, then the text's length; built when first needed. */
  starts: Uint32Array | null;
}

/** Lines of the three sides that hold one or more blocks with their context. */
export type BlockSource = Record<Pane, SideLines>;

export interface BlockPlacement {
  /** For each block: the index in `sources` of the lines that hold it, or -1 when the record holds none. */
  sourceOf: Int32Array;
  sources: BlockSource[];
  /** The blocks the record holds no lines of: decided only all at once. */
  notShown: number;
}

function lines(text: string, firstLine: number): SideLines {
  return { text, firstLine, starts: null };
}

export function lineStarts(text: string): Uint32Array {
  const starts = new Uint32Array(lineCount(text) + 1);
  let n = 0;
  let at = 0;
  while (at < text.length) {
    starts[n++] = at;
    const nl = text.indexOf('\n', at);
    at = nl === -1 ? text.length : nl + 1;
  }
  starts[n] = text.length;
  return starts;
}

/** A whole side's text; a side that is not UTF-8 is read from its bytes with stand-ins for what is not. */
function wholeText(file: MergeFilePreview, pane: Pane): string {
  const text = file[`${pane}Content`];
  if (text !== null) {
    return text;
  }
  const base64 = file[`${pane}ContentBase64`];
  if (base64 === null) {
    return '';
  }
  const raw = atob(base64);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) {
    bytes[i] = raw.charCodeAt(i);
  }
  return new TextDecoder().decode(bytes);
}

/** The line range [first, end) a region holds of one side, 1-based. */
function regionEnd(side: { line: number; text: string }): number {
  return side.line + lineCount(side.text);
}

/**
 * Whether the block's lines in every side lie within the region's. A block's lines are never
 * split between regions: a region that would grow too long gives up its context lines to the
 * next, never a block's own.
 */
function holds(region: MergeRegion, ends: Record<Pane, number>, block: MergeBlock): boolean {
  return PANES.every((p) => region[p].line <= block[p].line && block[p].line + block[p].count <= ends[p]);
}

/** Whether the region ends before the block begins, in a side where the block has lines. */
function endsBefore(ends: Record<Pane, number>, block: MergeBlock): boolean {
  return PANES.some((p) => block[p].count > 0 && ends[p] <= block[p].line);
}

/**
 * Where each block's lines are: in the whole sides of a record that carries them, in the region
 * that holds the block in a cut record, or nowhere (a cut record without regions, and the blocks
 * after the regions its budget allowed). Blocks and regions are both in file order, so one walk.
 */
export function placeBlocks(file: MergeFilePreview): BlockPlacement {
  const blocks = file.blocks ?? [];
  const sourceOf = new Int32Array(blocks.length).fill(-1);
  if (!Array.isArray(file.regions)) {
    const whole = !Object.hasOwn(file, 'baseSize') && !Object.hasOwn(file, 'oursSize') && !Object.hasOwn(file, 'theirsSize');
    if (!whole) {
      return { sourceOf, sources: [], notShown: blocks.length };
    }
    const source = { base: lines(wholeText(file, 'base'), 1), ours: lines(wholeText(file, 'ours'), 1), theirs: lines(wholeText(file, 'theirs'), 1) };
    sourceOf.fill(0);
    return { sourceOf, sources: [source], notShown: 0 };
  }
  const regions = file.regions;
  const sources: BlockSource[] = regions.map((r) => ({
    base: lines(r.base.text, r.base.line),
    ours: lines(r.ours.text, r.ours.line),
    theirs: lines(r.theirs.text, r.theirs.line),
  }));
  let r = 0;
  let ends = regions.length > 0 ? regionEnds(regions[0]!) : null;
  let notShown = 0;
  blocks.forEach((block, i) => {
    while (ends && endsBefore(ends, block)) {
      r++;
      ends = r < regions.length ? regionEnds(regions[r]!) : null;
    }
    if (ends && holds(regions[r]!, ends, block)) {
      sourceOf[i] = r;
    } else {
      notShown++;
    }
  });
  return { sourceOf, sources, notShown };
}

function regionEnds(region: MergeRegion): Record<Pane, number> {
  return { base: regionEnd(region.base), ours: regionEnd(region.ours), theirs: regionEnd(region.theirs) };
}

/** One shown line of a side: its number, its text without its line end (cut when very long), and whether it is the block's. */
export interface ExcerptLine {
  number: number;
  text: string;
  /** Characters left out at the end of a very long line. */
  clipped: boolean;
  inBlock: boolean;
}

/** A side of one block as shown: its lines around the block, and where a block without lines sits. */
export interface SideExcerpt {
  side: MergeBlockSide;
  lines: ExcerptLine[];
  /** With a block that has no lines in this side: how many shown lines come before its place. */
  emptyAt: number | null;
}

function lineText(source: SideLines, line: number): { text: string; clipped: boolean } {
  const starts = (source.starts ??= lineStarts(source.text));
  const k = line - source.firstLine;
  let end = starts[k + 1]!;
  const from = starts[k]!;
  if (end > from && source.text.charCodeAt(end - 1) === 10) {
    end--;
    if (end > from && source.text.charCodeAt(end - 1) === 13) {
      end--;
    }
  }
  if (end - from <= BLOCK_LINE_MAX_CHARS) {
    return { text: source.text.slice(from, end), clipped: false };
  }
  let cut = from + BLOCK_LINE_MAX_CHARS;
  // Never half of a surrogate pair at the cut.
  const c = source.text.charCodeAt(cut - 1);
  if (c >= 0xd800 && c <= 0xdbff) {
    cut--;
  }
  return { text: source.text.slice(from, cut), clipped: true };
}

/** The lines of one side of a block and up to BLOCK_CONTEXT_LINES on either side, as far as the source holds them. */
export function sideExcerpt(source: SideLines, side: MergeBlockSide): SideExcerpt {
  const starts = (source.starts ??= lineStarts(source.text));
  const end = source.firstLine + starts.length - 1;
  const from = Math.max(source.firstLine, side.line - BLOCK_CONTEXT_LINES);
  const to = Math.min(end, side.line + side.count + BLOCK_CONTEXT_LINES);
  const out: ExcerptLine[] = [];
  for (let n = from; n < to; n++) {
    out.push({ number: n, ...lineText(source, n), inBlock: n >= side.line && n < side.line + side.count });
  }
  return { side, lines: out, emptyAt: side.count === 0 ? Math.max(0, side.line - from) : null };
}

/**
 * A run of shown lines of one side that are all context or all the block's own: their numbers
 * and their texts one line each (an empty line as a space, so that it keeps its row), or the
 * place of a block that has no lines in this side.
 */
export type ExcerptSegment =
  | { kind: 'context' | 'block'; numbers: string; lines: readonly ExcerptLine[] }
  | { kind: 'empty' };

export function excerptSegments(excerpt: SideExcerpt): ExcerptSegment[] {
  const out: ExcerptSegment[] = [];
  excerpt.lines.forEach((line, k) => {
    if (k === excerpt.emptyAt) {
      out.push({ kind: 'empty' });
    }
    const kind = line.inBlock ? 'block' : 'context';
    const last = out[out.length - 1];
    if (last && last.kind === kind) {
      last.numbers += `\n${line.number}`;
      (last.lines as ExcerptLine[]).push(line);
    } else {
      out.push({ kind, numbers: String(line.number), lines: [line] });
    }
  });
  if (excerpt.emptyAt !== null && excerpt.emptyAt >= excerpt.lines.length) {
    out.push({ kind: 'empty' });
  }
  return out;
}

/** The three sides of block `index`; null for a block the record holds no lines of. */
export function blockExcerpt(file: MergeFilePreview, placement: BlockPlacement, index: number): Record<Pane, SideExcerpt> | null {
  const s = placement.sourceOf[index]!;
  const block = file.blocks?.[index];
  if (s < 0 || !block) {
    return null;
  }
  const source = placement.sources[s]!;
  return {
    base: sideExcerpt(source.base, block.base),
    ours: sideExcerpt(source.ours, block.ours),
    theirs: sideExcerpt(source.theirs, block.theirs),
  };
}

/** Rows a block's tallest side takes before any wrapping, for guessing its height before it is drawn. */
export function blockRows(block: MergeBlock): number {
  return Math.max(
    ...PANES.map((p) => Math.min(block[p].line - 1, BLOCK_CONTEXT_LINES) + Math.max(1, block[p].count) + BLOCK_CONTEXT_LINES),
  );
}
