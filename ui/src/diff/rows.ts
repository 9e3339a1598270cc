// Rows of the two line-diff views, derived from the backend's line list on every render.
import type { DiffLine, DiffTextLine } from '../bridge/records';
import { charDiff, type RunKind } from './charDiff';

/** Half-open range [start, end) of code units within a line's text. */
export interface Span {
  start: number;
  end: number;
}

/** An unchanged run this long or longer folds in the side-by-side-number view. */
export const FOLD_MIN_RUN = 8;
/** Lines kept visible at each end of a folded run. */
export const FOLD_CONTEXT = 3;

function isHighSurrogate(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

/**
 * The part of `a` that differs from `b`: after the longest common prefix and before the
 * longest common suffix that does not overlap it. Null when the texts are equal or the part
 * is empty (one text only adds to or removes from the other). Boundaries never split a
 * surrogate pair, so a changed emoji is highlighted whole rather than as half a glyph.
 */
export function changedSpan(a: string, b: string): Span | null {
  if (a === b) {
    return null;
  }
  const limit = Math.min(a.length, b.length);
  let p = 0;
  while (p < limit && a.charCodeAt(p) === b.charCodeAt(p)) {
    p++;
  }
  if (p > 0 && isHighSurrogate(a.charCodeAt(p - 1))) {
    p--;
  }
  let i = a.length;
  let j = b.length;
  while (i > p && j > p && a.charCodeAt(i - 1) === b.charCodeAt(j - 1)) {
    i--;
    j--;
  }
  if (i < a.length && isLowSurrogate(a.charCodeAt(i)) && i > p) {
    i++;
  }
  if (i === p) {
    return null;
  }
  return { start: p, end: i };
}

export type LineDiffRow =
  | { type: 'line'; line: DiffTextLine; pair: DiffTextLine | null }
  | { type: 'collapsed'; count: number };

/**
 * A changed block starting at `i`: its deleted and its inserted lines in order, and where it
 * ends (the first unchanged or skip row after it).
 */
function changedBlock(lines: readonly DiffLine[], i: number): { deleted: DiffTextLine[]; inserted: DiffTextLine[]; end: number } {
  const deleted: DiffTextLine[] = [];
  const inserted: DiffTextLine[] = [];
  let end = i;
  for (; end < lines.length; end++) {
    const line = lines[end]!;
    if (line.tag === 'delete') {
      deleted.push(line);
    } else if (line.tag === 'insert') {
      inserted.push(line);
    } else {
      break;
    }
  }
  return { deleted, inserted, end };
}

/** How rows are made of the changed blocks. */
export interface RowOptions {
  /**
   * Pair each block's deleted lines with its inserted lines in order (the first with the
   * first, and so on). For the record of a big text whose changed rows were cut: there a
   * block may carry tens of thousands of deletions before its first insertion, and the
   * screens of old lines alone would hide what changed.
   */
  pairBlocks?: boolean;
}

/**
 * Whether a block carries parts of lines too long to send whole. The backend cuts the k-th
 * deleted and the k-th inserted line of a block around the place where they differ, so only
 * those two parts can be compared with each other.
 */
function carriesParts(deleted: readonly DiffTextLine[], inserted: readonly DiffTextLine[]): boolean {
  return deleted.some((l) => l.line_length !== undefined) || inserted.some((l) => l.line_length !== undefined);
}

/**
 * Rows of the numbered view: every changed line with its partner across the delete/insert
 * seam, and unchanged runs of `FOLD_MIN_RUN` or more reduced to their `FOLD_CONTEXT` first
 * and last lines around one fold row. A skip row (a run the backend left out of a big text's
 * record) is a fold row of its own and partners nothing: the lines on either side of it are
 * not next to each other in the file. With `pairBlocks`, and in a block that carries parts of
 * long lines, a block's lines alternate old and new, each with its partner.
 */
export function buildLineDiffRows(lines: readonly DiffLine[], options: RowOptions = {}): LineDiffRow[] {
  const rows: LineDiffRow[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.tag === 'skip') {
      rows.push({ type: 'collapsed', count: line.count });
      i++;
      continue;
    }
    if (line.tag === 'equal') {
      let end = i;
      while (end < lines.length && lines[end]!.tag === 'equal') {
        end++;
      }
      const run = end - i;
      if (run >= FOLD_MIN_RUN) {
        for (let k = i; k < i + FOLD_CONTEXT; k++) {
          rows.push({ type: 'line', line: lines[k] as DiffTextLine, pair: null });
        }
        rows.push({ type: 'collapsed', count: run - 2 * FOLD_CONTEXT });
        for (let k = end - FOLD_CONTEXT; k < end; k++) {
          rows.push({ type: 'line', line: lines[k] as DiffTextLine, pair: null });
        }
      } else {
        for (let k = i; k < end; k++) {
          rows.push({ type: 'line', line: lines[k] as DiffTextLine, pair: null });
        }
      }
      i = end;
      continue;
    }
    const { deleted, inserted, end } = changedBlock(lines, i);
    if (options.pairBlocks || carriesParts(deleted, inserted)) {
      for (let k = 0; k < Math.max(deleted.length, inserted.length); k++) {
        const d = deleted[k] ?? null;
        const n = inserted[k] ?? null;
        if (d) {
          rows.push({ type: 'line', line: d, pair: n });
        }
        if (n) {
          rows.push({ type: 'line', line: n, pair: d });
        }
      }
      i = end;
      continue;
    }
    for (; i < end; i++) {
      const changed = lines[i] as DiffTextLine;
      let pair: DiffTextLine | null = null;
      if (changed.tag === 'delete') {
        const next = lines[i + 1];
        pair = next?.tag === 'insert' ? next : null;
      } else {
        const prev = i > 0 ? lines[i - 1] : undefined;
        pair = prev?.tag === 'delete' ? prev : null;
      }
      rows.push({ type: 'line', line: changed, pair });
    }
  }
  return rows;
}

/**
 * Digits of the largest line number the rows show or stand for: files of a million lines
 * need wider number columns than the usual ones.
 */
export function lineNumberDigits(lines: readonly DiffLine[]): number {
  let max = 0;
  for (const l of lines) {
    const last = Math.max(l.old_lineno ?? 0, l.new_lineno ?? 0) + (l.tag === 'skip' ? l.count - 1 : 0);
    if (last > max) {
      max = last;
    }
  }
  return String(max).length;
}

/** A line's text in up to three pieces; `changed` is empty when nothing is highlighted. */
export interface TextPieces {
  before: string;
  changed: string;
  after: string;
}

/**
 * Pieces of a numbered-view row: the changed span against its partner, if any. Parts of long
 * lines are compared only when they begin at the same place in their lines.
 */
export function lineDiffPieces(line: DiffTextLine, pair: DiffTextLine | null): TextPieces {
  if (line.tag === 'equal' || pair === null || (line.line_offset ?? 0) !== (pair.line_offset ?? 0)) {
    return { before: line.value, changed: '', after: '' };
  }
  const span = changedSpan(line.value, pair.value);
  if (!span) {
    return { before: line.value, changed: '', after: '' };
  }
  return {
    before: line.value.slice(0, span.start),
    changed: line.value.slice(span.start, span.end),
    after: line.value.slice(span.end),
  };
}

/** A piece of a row's text, and whether it is highlighted as changed. */
export interface Piece {
  text: string;
  changed: boolean;
}

/**
 * Runs of a pair of parts of long lines: `oldTail` (`newTail`) is text at the end of the old
 * (new) part that the other part, cut shorter in the line, cannot be compared with.
 */
export interface PartRun {
  kind: RunKind | 'oldTail' | 'newTail';
  text: string;
}

/** Whether a changed line and its partner carry parts of long lines from the same place, so that they can be compared. */
export function comparableParts(line: DiffTextLine, pair: DiffTextLine | null): pair is DiffTextLine {
  return (
    pair !== null &&
    (line.line_length !== undefined || pair.line_length !== undefined) &&
    (line.line_offset ?? 0) === (pair.line_offset ?? 0)
  );
}

/**
 * What a character diff finds between two parts of long lines that begin at the same place.
 * The parts stop wherever the byte budget ends them, so after an insertion the old part holds
 * text the new one has no room for: a removal (addition) after the last common text, of one
 * side alone, while the other side's part goes on, is that cut and not a change. Null when the
 * parts differ too much for the bounded diff.
 */
export function partRuns(oldText: string, newText: string, oldGoesOn: boolean, newGoesOn: boolean): PartRun[] | null {
  const runs: PartRun[] | null = charDiff(oldText, newText);
  if (!runs) {
    return null;
  }
  let lastSame = runs.length - 1;
  while (lastSame >= 0 && runs[lastSame]!.kind !== 'same') {
    lastSame--;
  }
  const tail = runs.slice(lastSame + 1);
  if (tail.length === 1) {
    const only = tail[0]!;
    if (only.kind === 'del' && newGoesOn) {
      runs[runs.length - 1] = { kind: 'oldTail', text: only.text };
    } else if (only.kind === 'ins' && oldGoesOn) {
      runs[runs.length - 1] = { kind: 'newTail', text: only.text };
    }
  }
  return runs;
}

// Runs of the rows drawn so far: a row list keeps its row objects while it shows the same diff.
const runsOfRow = new WeakMap<object, PartRun[] | null>();

/** `partRuns` of a row, worked out once per row object. */
export function rowPartRuns(row: object, oldText: string, newText: string, oldGoesOn: boolean, newGoesOn: boolean): PartRun[] | null {
  if (!runsOfRow.has(row)) {
    runsOfRow.set(row, partRuns(oldText, newText, oldGoesOn, newGoesOn));
  }
  return runsOfRow.get(row)!;
}

/**
 * Pieces of a numbered-view row. A pair of parts of long lines highlights what a character diff
 * of the two finds, so an insertion reads as one and not as the whole rest of the part removed
 * and added again; any other row, its changed span against its partner.
 */
export function linePieces(row: { line: DiffTextLine; pair: DiffTextLine | null }): Piece[] {
  const { line, pair } = row;
  if (line.tag !== 'equal' && comparableParts(line, pair)) {
    const [oldLine, newLine] = line.tag === 'delete' ? [line, pair] : [pair, line];
    const runs = rowPartRuns(row, oldLine.value, newLine.value, lengthGoingOn(oldLine) !== undefined, lengthGoingOn(newLine) !== undefined);
    if (runs) {
      const own = line.tag === 'delete' ? ['same', 'del', 'oldTail'] : ['same', 'ins', 'newTail'];
      const pieces: Piece[] = [];
      for (const r of runs) {
        if (!own.includes(r.kind)) {
          continue;
        }
        const changed = r.kind === 'del' || r.kind === 'ins';
        const last = pieces[pieces.length - 1];
        if (last && last.changed === changed) {
          last.text += r.text;
        } else {
          pieces.push({ text: r.text, changed });
        }
      }
      return pieces;
    }
  }
  const p = lineDiffPieces(line, pair);
  return [
    { text: p.before, changed: false },
    { text: p.changed, changed: true },
    { text: p.after, changed: false },
  ].filter((x) => x.text !== '');
}

/**
 * Bytes the UTF-8 form of `text` takes, counted without encoding it. A lone surrogate counts
 * three bytes, as the replacement character it would become.
 */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
      bytes += 4;
      i++;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

/**
 * The whole line's length when the row carries a part that stops before the line's end, for
 * the note that the line goes on; undefined for a whole line or a part that reaches its end.
 */
export function lengthGoingOn(line: DiffTextLine): number | undefined {
  const length = line.line_length;
  if (length === undefined) {
    return undefined;
  }
  return (line.line_offset ?? 0) + utf8Length(line.value) < length ? length : undefined;
}

/**
 * `length`: the whole line's length in bytes when the row's part stops before the line's end;
 * `offset`: the bytes of the line before the part, when it does not begin at the start.
 */
export type AnnotatedRow =
  | { type: 'equal' | 'insert' | 'delete'; text: string; lineno: number | null; length?: number; offset?: number }
  | {
      type: 'replace';
      deleted: string;
      inserted: string;
      lineno: number | null;
      deletedLength?: number;
      insertedLength?: number;
      deletedOffset?: number;
      insertedOffset?: number;
    }
  | { type: 'skip'; count: number; lineno: null };

function replaceRow(d: DiffTextLine, n: DiffTextLine): AnnotatedRow {
  return {
    type: 'replace',
    deleted: d.value,
    inserted: n.value,
    lineno: n.new_lineno,
    deletedLength: lengthGoingOn(d),
    insertedLength: lengthGoingOn(n),
    deletedOffset: d.line_offset,
    insertedOffset: n.line_offset,
  };
}

function lineRow(line: DiffTextLine): AnnotatedRow {
  const lineno = line.tag === 'insert' ? line.new_lineno : line.tag === 'delete' ? line.old_lineno : (line.new_lineno ?? line.old_lineno);
  return { type: line.tag, text: line.value, lineno, length: lengthGoingOn(line), offset: line.line_offset };
}

/**
 * Rows of the annotated view: one per line, except that a deleted line directly followed by
 * an inserted line becomes one replace row numbered as the inserted line. Nothing folds but
 * the runs a big text's record left out, one fold row each. With `pairBlocks`, and in a block
 * that carries parts of long lines, each block's deleted lines and inserted lines form replace
 * rows in order, the first with the first.
 */
export function buildAnnotatedRows(lines: readonly DiffLine[], options: RowOptions = {}): AnnotatedRow[] {
  const rows: AnnotatedRow[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (line.tag === 'skip') {
      rows.push({ type: 'skip', count: line.count, lineno: null });
      i++;
      continue;
    }
    if (line.tag === 'equal') {
      rows.push(lineRow(line));
      i++;
      continue;
    }
    const { deleted, inserted, end } = changedBlock(lines, i);
    if (options.pairBlocks || carriesParts(deleted, inserted)) {
      for (let k = 0; k < Math.max(deleted.length, inserted.length); k++) {
        const d = deleted[k];
        const n = inserted[k];
        rows.push(d && n ? replaceRow(d, n) : lineRow((d ?? n)!));
      }
      i = end;
      continue;
    }
    for (; i < end; i++) {
      const changed = lines[i] as DiffTextLine;
      const next = lines[i + 1];
      if (changed.tag === 'delete' && next?.tag === 'insert' && i + 1 < end) {
        rows.push(replaceRow(changed, next));
        i++;
      } else {
        rows.push(lineRow(changed));
      }
    }
  }
  return rows;
}

/** How a replace row shows its two texts. */
export type ReplacePieces =
  | { kind: 'whole'; deleted: string; inserted: string }
  | { kind: 'split'; prefix: string; deleted: string; inserted: string; suffix: string };

export function replacePieces(deleted: string, inserted: string): ReplacePieces {
  const d = changedSpan(deleted, inserted);
  const n = changedSpan(inserted, deleted);
  if (!d || !n) {
    return { kind: 'whole', deleted, inserted };
  }
  return {
    kind: 'split',
    prefix: deleted.slice(0, d.start),
    deleted: deleted.slice(d.start, d.end),
    inserted: inserted.slice(n.start, n.end),
    suffix: deleted.slice(d.end),
  };
}

/**
 * A replace row of two parts of long lines from the same place, as one line: the common text
 * plain, what a character diff finds removed struck through and added marked, in order; null
 * for any other replace row, or when the parts differ too much for the bounded diff. Text of
 * the old part that the new one is too short to compare with is left out: the row stands for
 * the new line. Null too when the parts show no difference.
 */
export function replacePartRuns(row: Extract<AnnotatedRow, { type: 'replace' }>): { kind: RunKind; text: string }[] | null {
  const isPart = [row.deletedLength, row.insertedLength, row.deletedOffset, row.insertedOffset].some((v) => v !== undefined);
  if (!isPart || (row.deletedOffset ?? 0) !== (row.insertedOffset ?? 0)) {
    return null;
  }
  const runs = rowPartRuns(row, row.deleted, row.inserted, row.deletedLength !== undefined, row.insertedLength !== undefined);
  // Parts alike as far as both reach differ further on: both are shown, each with its note.
  if (!runs || !runs.some((r) => r.kind === 'del' || r.kind === 'ins')) {
    return null;
  }
  return withoutLastEnding(
    runs.filter((r) => r.kind !== 'oldTail').map((r) => ({ kind: r.kind === 'newTail' ? ('same' as const) : (r.kind as RunKind), text: r.text })),
  );
}

/**
 * A piece of a line without its line ending. Rows are lines already, and an ending left in
 * the middle of a row (after the struck-out text of a replace row) would break it in two.
 */
export function withoutEnding(text: string): string {
  if (text.endsWith('\n')) {
    text = text.slice(0, -1);
  }
  return text.endsWith('\r') ? text.slice(0, -1) : text;
}

/** Pieces as a row shows them: without the line's ending at the end, and no empty piece. */
export function shownPieces(pieces: readonly Piece[]): Piece[] {
  return withoutLastEnding(pieces.slice());
}

/** Drops the line's ending from the last pieces of a row, and the pieces left empty by it. */
function withoutLastEnding<T extends { text: string }>(out: T[]): T[] {
  while (out.length > 0) {
    const last = out[out.length - 1]!;
    const text = withoutEnding(last.text);
    if (text !== '') {
      out[out.length - 1] = { ...last, text };
      break;
    }
    out.pop();
  }
  return out;
}

/** A whole row's text as shown: without its ending, and one space for an empty line so the row keeps its height. */
export function shownText(text: string): string {
  const t = withoutEnding(text);
  return t === '' ? ' ' : t;
}
