// What the view of a file's conflict blocks shows of each block: its lines in the three sides
// with a few lines around them, taken from the sides the record carries whole, or from the
// conflicting regions of a cut record (or of a window of its blocks fetched later), which hold
// each block they reach with its context.
import type { MergeBlock, MergeBlockSide, MergeFilePreview, MergeRegion } from '../../bridge/records';
import { linePart, type LinePart } from './linePart';
import { isConflictMarker, pairLines, type LineKind, type LinePairing } from './linePairs';
import type { Pane } from '../mergeLogic';
import { lineCount } from '../cards/paneLayout';
import { alignSides, blockRows } from './alignedRows';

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

/**
 * Lines of the three sides that hold one or more blocks with their context. `cut`: a block too
 * large to carry, of which each side holds only its first part.
 */
export type BlockSource = Record<Pane, SideLines> & { cut: boolean };

export interface BlockPlacement {
  /** For each block: the index in `sources` of the lines that hold it, or -1 while none are held. */
  sourceOf: Int32Array;
  sources: BlockSource[];
  /** The blocks the record holds no lines of, to be fetched. */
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
 * that holds the block in a cut record, or not yet anywhere (a cut record without regions, and
 * the blocks after the regions its budget allowed).
 */
export function placeBlocks(file: MergeFilePreview): BlockPlacement {
  const blocks = file.blocks ?? [];
  const sourceOf = new Int32Array(blocks.length).fill(-1);
  if (!Array.isArray(file.regions)) {
    const whole = !Object.hasOwn(file, 'baseSize') && !Object.hasOwn(file, 'oursSize') && !Object.hasOwn(file, 'theirsSize');
    if (!whole) {
      return { sourceOf, sources: [], notShown: blocks.length };
    }
    const source = { base: lines(wholeText(file, 'base'), 1), ours: lines(wholeText(file, 'ours'), 1), theirs: lines(wholeText(file, 'theirs'), 1), cut: false };
    sourceOf.fill(0);
    return { sourceOf, sources: [source], notShown: 0 };
  }
  const placement: BlockPlacement = { sourceOf, sources: [], notShown: 0 };
  placeRegions(placement, blocks, file.regions, 0, blocks.length);
  placement.notShown = sourceOf.reduce((n, s) => n + (s < 0 ? 1 : 0), 0);
  return placement;
}

/**
 * Adds `regions` (in file order, as a cut record or a window of fetched blocks carries them) to
 * the placement and gives each block from `first` up to `through` the region that holds it.
 * Blocks and regions are both in file order, so one walk. A region cut short for a block too
 * large to carry holds only the first part of its lines: its block is placed there all the same.
 */
export function placeRegions(placement: BlockPlacement, blocks: readonly MergeBlock[], regions: readonly MergeRegion[], first: number, through: number): void {
  const base = placement.sources.length;
  for (const r of regions) {
    placement.sources.push({
      base: lines(r.base.text, r.base.line),
      ours: lines(r.ours.text, r.ours.line),
      theirs: lines(r.theirs.text, r.theirs.line),
      cut: r.cut === true,
    });
  }
  let r = 0;
  let ends = regions.length > 0 ? regionEnds(regions[0]!) : null;
  for (let i = first; i < through && i < blocks.length; i++) {
    const block = blocks[i]!;
    while (ends && endsBefore(ends, block) && regions[r]!.cut !== true) {
      r++;
      ends = r < regions.length ? regionEnds(regions[r]!) : null;
    }
    if (ends && (holds(regions[r]!, ends, block) || regions[r]!.cut === true)) {
      placement.sourceOf[i] = base + r;
    }
  }
}

function regionEnds(region: MergeRegion): Record<Pane, number> {
  return { base: regionEnd(region.base), ours: regionEnd(region.ours), theirs: regionEnd(region.theirs) };
}

/**
 * One shown line of a side: its number, its text without its line end (cut when very long), and
 * whether it is the block's. A line of the block compared with its partner in another side also
 * carries the part of it to show, with what differs marked.
 */
export interface ExcerptLine {
  number: number;
  text: string;
  /** Characters left out at the end of a very long line. */
  clipped: boolean;
  inBlock: boolean;
  part?: LinePart;
  /** Of a line of the block in the target's or the source's side: how it reads against the base. */
  kind?: LineKind;
  /** An empty row beside lines of the other sides that this side has no counterpart for. */
  filler?: boolean;
}

/** A side of one block as shown: its lines around the block, and where a block without lines sits. */
export interface SideExcerpt {
  side: MergeBlockSide;
  lines: ExcerptLine[];
  /** With a block that has no lines in this side: how many shown lines come before its place. */
  emptyAt: number | null;
}

/** Where line `line` starts and ends (without its line end) in the source's text. */
function lineRange(source: SideLines, line: number): { from: number; end: number } {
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
  return { from, end };
}

function lineText(source: SideLines, line: number): { text: string; clipped: boolean } {
  const { from, end } = lineRange(source, line);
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

/**
 * The lines [aFrom, aTo) of `a` and [bFrom, bTo) of `b` (1-based) without the lines both begin
 * and end with alike: where a part of a side between conflicts differs from the base's, or null
 * where the two parts are the same.
 */
export function differingLines(a: SideLines, aFrom: number, aTo: number, b: SideLines, bFrom: number, bTo: number): [number, number, number, number] | null {
  const same = (x: number, y: number) => {
    const ra = lineRange(a, x);
    const rb = lineRange(b, y);
    return ra.end - ra.from === rb.end - rb.from && a.text.startsWith(b.text.slice(rb.from, rb.end), ra.from);
  };
  while (aFrom < aTo && bFrom < bTo && same(aFrom, bFrom)) {
    aFrom++;
    bFrom++;
  }
  while (aTo > aFrom && bTo > bFrom && same(aTo - 1, bTo - 1)) {
    aTo--;
    bTo--;
  }
  return aFrom === aTo && bFrom === bTo ? null : [aFrom, aTo, bFrom, bTo];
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
 * A side of a block whose lines are not held yet: the numbers of the lines it will show, with
 * empty texts, so that it takes the rows the block will take. `lineCount` is the side's number
 * of lines when known.
 */
export function placeholderExcerpt(side: MergeBlockSide, lineCount: number | undefined): SideExcerpt {
  const from = Math.max(1, side.line - BLOCK_CONTEXT_LINES);
  const to = Math.min((lineCount ?? Infinity) + 1, side.line + side.count + BLOCK_CONTEXT_LINES);
  const out: ExcerptLine[] = [];
  for (let n = from; n < to; n++) {
    out.push({ number: n, text: '', clipped: false, inBlock: n >= side.line && n < side.line + side.count });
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
    // A filler row has no number; a blank keeps its row in the column of numbers.
    const number = line.filler ? ' ' : String(line.number);
    if (last && last.kind === kind) {
      last.numbers += `\n${number}`;
      (last.lines as ExcerptLine[]).push(line);
    } else {
      out.push({ kind, numbers: number, lines: [line] });
    }
  });
  if (excerpt.emptyAt !== null && excerpt.emptyAt >= excerpt.lines.length) {
    out.push({ kind: 'empty' });
  }
  return out;
}

/**
 * Lines of a block compared with their partners, per side at most: a block of thousands of
 * changed lines shows its first ones marked, and costs no more than they do.
 */
export const MARKED_LINES_MAX = 50;

/** The block's own lines of one side, whole and without their line ends, as far as the source holds them. */
function blockLines(source: SideLines, side: MergeBlockSide): string[] {
  const starts = (source.starts ??= lineStarts(source.text));
  const end = Math.min(source.firstLine + starts.length - 1, side.line + side.count);
  const out: string[] = [];
  for (let n = Math.max(side.line, source.firstLine); n < end; n++) {
    const { from, end: to } = lineRange(source, n);
    out.push(source.text.slice(from, to));
  }
  return out;
}

interface BlockPairings {
  source: BlockSource;
  madeBase: boolean;
  ours: LinePairing;
  theirs: LinePairing;
}

/** Each block's pairing of its lines, from the lines that held it: a block is paired once, however often it is drawn. */
const pairingsOf = new WeakMap<MergeBlock, BlockPairings>();

function blockPairings(source: BlockSource, block: MergeBlock, whole: Record<Pane, string[]>, madeBase: boolean): BlockPairings {
  const known = pairingsOf.get(block);
  if (known && known.source === source && known.madeBase === madeBase) {
    return known;
  }
  const isMarker = madeBase ? isConflictMarker : undefined;
  const pairings = { source, madeBase, ours: pairLines(whole.ours, whole.base, isMarker), theirs: pairLines(whole.theirs, whole.base, isMarker) };
  pairingsOf.set(block, pairings);
  return pairings;
}

/**
 * The three sides of one block from the lines that hold it. Each line of the target's and the
 * source's side is paired with a base line (`pairLines`): a line equal to it, or one alike; a
 * line with no such partner was added, and carries no marks of its own (it is marked whole when
 * drawn). A line of a side compared
 * with its partner has the words that differ marked, and so has a base line against the
 * target's line paired with it. `paneChars`: how many characters a pane shows, so that a line
 * whose first difference lies beyond them is shown from there. `madeBase`: the base was made
 * from several common ancestors, and its lines that are conflict markers are paired with nothing.
 */
export function sourceExcerpt(source: BlockSource, block: MergeBlock, paneChars: number, madeBase = false): Record<Pane, SideExcerpt> {
  const excerpt = { base: sideExcerpt(source.base, block.base), ours: sideExcerpt(source.ours, block.ours), theirs: sideExcerpt(source.theirs, block.theirs) };
  const whole = { base: blockLines(source.base, block.base), ours: blockLines(source.ours, block.ours), theirs: blockLines(source.theirs, block.theirs) };
  const pairings = blockPairings(source, block, whole, madeBase);
  const baseToOurs = new Int32Array(whole.base.length).fill(-1);
  pairings.ours.partner.forEach((j, k) => {
    if (j >= 0) {
      baseToOurs[j] = k;
    }
  });
  const partners: Record<Pane, { lines: string[]; of: Int32Array }> = {
    base: { lines: whole.ours, of: baseToOurs },
    ours: { lines: whole.base, of: pairings.ours.partner },
    theirs: { lines: whole.base, of: pairings.theirs.partner },
  };
  for (const pane of PANES) {
    const kinds = pane === 'base' ? null : pairings[pane].kinds;
    const { lines, of } = partners[pane];
    let k = 0;
    for (const line of excerpt[pane].lines) {
      if (!line.inBlock || k >= whole[pane].length) {
        continue;
      }
      if (kinds) {
        line.kind = kinds[k];
      }
      if (k < MARKED_LINES_MAX) {
        const j = of[k]!;
        line.part = linePart(whole[pane][k]!, j >= 0 ? lines[j]! : null, paneChars, BLOCK_LINE_MAX_CHARS, 'words');
      }
      k++;
    }
  }
  return alignSides(excerpt, blockRows(whole.base.length, pairings.ours.partner, pairings.theirs.partner));
}

/** The three sides of block `index`; null for a block whose lines are not held. */
export function blockExcerpt(file: MergeFilePreview, placement: BlockPlacement, index: number, paneChars = Infinity): Record<Pane, SideExcerpt> | null {
  const s = placement.sourceOf[index]!;
  const block = file.blocks?.[index];
  if (s < 0 || !block) {
    return null;
  }
  return sourceExcerpt(placement.sources[s]!, block, paneChars, file.baseConflicted === true);
}

/**
 * Each side's number of lines where the record tells them: a cut record counts them, a whole
 * one carries its texts.
 */
export function sideLineCounts(file: MergeFilePreview, placement: BlockPlacement): Partial<Record<Pane, number>> {
  if (file.lineCounts) {
    return file.lineCounts;
  }
  if (Array.isArray(file.regions) || placement.sources.length !== 1) {
    return {};
  }
  const whole = placement.sources[0]!;
  return { base: lineCount(whole.base.text), ours: lineCount(whole.ours.text), theirs: lineCount(whole.theirs.text) };
}

/**
 * The rows of text one side of a block takes, and whether it marks the place of a block without
 * lines there: the same as its placeholder takes. For guessing a block's height before it is drawn.
 */
export function sideRows(side: MergeBlockSide, lineCount: number | undefined): { rows: number; empty: boolean } {
  const from = Math.max(1, side.line - BLOCK_CONTEXT_LINES);
  const to = Math.min((lineCount ?? Infinity) + 1, side.line + side.count + BLOCK_CONTEXT_LINES);
  return { rows: Math.max(0, to - from), empty: side.count === 0 };
}
