// What a conflict block shows of one of its lines: the characters where it differs from the
// line it is compared with marked, and, for a line longer than its pane, the part that holds its
// first difference rather than its start.
import { changedSpan, partRuns, utf8Length, type Piece, type Span } from '../../diff/rows';
import { joinSpans, wordSpans, wordStart } from './wordMarks';

/** Characters kept ahead of the first difference when a line is shown from there. */
export const PART_LEAD_CHARS = 8;

/** What a mark covers: the characters that differ, or the whole words they lie in. */
export type MarkUnit = 'characters' | 'words';

export interface LinePart {
  /** Where the shown part begins in the line, in UTF-16 code units. */
  start: number;
  /** Bytes of the line before the part, for the note ahead of it (0 when it begins the line). */
  before: number;
  /** The part's text in order, the characters that differ marked. */
  pieces: Piece[];
  /** The line goes on after the part. */
  clipped: boolean;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** `at`, moved back off the second half of a surrogate pair. */
function startAt(text: string, at: number): number {
  return at > 0 && at < text.length && isLow(text.charCodeAt(at)) ? at - 1 : at;
}

/** `text` up to `end` at most, never ending inside a surrogate pair. */
function endAt(text: string, end: number): number {
  if (end >= text.length) {
    return text.length;
  }
  return end > 0 && isHigh(text.charCodeAt(end - 1)) ? end - 1 : end;
}

function commonPrefix(a: string, b: string): number {
  const limit = Math.min(a.length, b.length);
  let p = 0;
  while (p < limit && a.charCodeAt(p) === b.charCodeAt(p)) {
    p++;
  }
  return p;
}

/**
 * The part of `line` (without its line end) to show, at most `maxChars` long, and the characters
 * in it that differ from `reference`. With no reference (a line the other side has no partner
 * for) or an equal one, the line from its start, unmarked. When the first difference would lie
 * past a pane of `paneChars` characters, the part begins a few characters before it, so it is
 * on screen when the block opens. Both parts then begin at the same place, and the bounded
 * character diff of the comparison view marks what differs: an insertion reads as one, and the
 * text a part is too short to compare is left unmarked. A pair too different for that diff
 * marks the span between their common start and end. With `marks` "words", a change inside a
 * word marks the whole word, and so does text of the reference removed from inside one.
 */
export function linePart(line: string, reference: string | null, paneChars: number, maxChars: number, marks: MarkUnit = 'characters'): LinePart {
  const words = marks === 'words';
  if (reference === null || reference === line) {
    const end = endAt(line, maxChars);
    return { start: 0, before: 0, pieces: end > 0 ? [{ text: line.slice(0, end), changed: false }] : [], clipped: end < line.length };
  }
  const first = commonPrefix(line, reference);
  // A part opens on a word boundary ("… before duration=315ms", not "… before ur=315ms") where
  // the change then still shows in the pane's first half.
  const lead = Math.max(0, first - PART_LEAD_CHARS);
  const word = wordStart(line, lead);
  const start = first + PART_LEAD_CHARS > paneChars ? startAt(line, first - word < paneChars / 2 ? word : lead) : 0;
  const end = endAt(line, start + maxChars);
  const refEnd = endAt(reference, start + maxChars);
  const part = line.slice(start, end);
  const refPart = reference.slice(start, refEnd);
  const runs = partRuns(refPart, part, refEnd < reference.length, end < line.length);
  // What this part has that the other has not, and where the other has text this one lacks.
  const changed: Span[] = [];
  const removedAt: number[] = [];
  if (runs) {
    let at = 0;
    for (const r of runs) {
      if (r.kind === 'ins') {
        changed.push({ start: at, end: at + r.text.length });
      } else if (r.kind === 'del') {
        removedAt.push(at);
      }
      if (r.kind === 'same' || r.kind === 'ins' || r.kind === 'newTail') {
        at += r.text.length;
      }
    }
  } else {
    const span = changedSpan(part, refPart);
    if (span) {
      changed.push(span);
    }
  }
  const spans = words ? wordSpans(part, changed, removedAt) : joinSpans(changed);
  const pieces: Piece[] = [];
  let at = 0;
  for (const span of spans) {
    if (span.start > at) {
      pieces.push({ text: part.slice(at, span.start), changed: false });
    }
    pieces.push({ text: part.slice(span.start, span.end), changed: true });
    at = span.end;
  }
  if (at < part.length) {
    pieces.push({ text: part.slice(at), changed: false });
  }
  return { start, before: start > 0 ? utf8Length(line.slice(0, start)) : 0, pieces, clipped: end < line.length };
}
