// Marks of a changed line widened to whole words: a word whose letters changed reads as one
// changed word, not as the few letters a character diff happens to find different.
import type { Span } from '../../diff/rows';

/** Letters, digits and joining marks make words; each ideograph or kana stands alone, as Chinese and Japanese are written without spaces. */
const WORD = /[\p{L}\p{N}\p{M}_]/u;
const ALONE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}]/u;

/** A word longer than this (a key, a hash, a line of base64) keeps the marks on its characters. */
export const WORD_MAX_CHARS = 64;

/** The code point that holds code unit `at`. */
function charAt(text: string, at: number): string {
  const c = text.charCodeAt(at);
  if (c >= 0xdc00 && c <= 0xdfff && at > 0) {
    return String.fromCodePoint(text.codePointAt(at - 1)!);
  }
  return String.fromCodePoint(text.codePointAt(at)!);
}

function inWord(text: string, at: number): boolean {
  if (at < 0 || at >= text.length) {
    return false;
  }
  const c = charAt(text, at);
  return WORD.test(c) && !ALONE.test(c);
}

/** Whether the boundary before code unit `at` lies inside a word. */
function withinWord(text: string, at: number): boolean {
  return inWord(text, at - 1) && inWord(text, at);
}

/**
 * The word a boundary inside it (before code unit `at`) lies in; null for a word too long to
 * mark whole.
 */
function wordAround(text: string, at: number): Span | null {
  let start = at;
  while (start > 0 && at - start <= WORD_MAX_CHARS && inWord(text, start - 1)) {
    start--;
  }
  let end = at;
  while (end < text.length && end - start <= WORD_MAX_CHARS && inWord(text, end)) {
    end++;
  }
  return end - start > WORD_MAX_CHARS ? null : { start, end };
}

/**
 * Where a part of `text` that would begin at `at` begins on a word boundary: at the start of the
 * word `at` lies inside, unless that word is too long to keep whole.
 */
export function wordStart(text: string, at: number): number {
  if (!withinWord(text, at)) {
    return at;
  }
  return wordAround(text, at)?.start ?? at;
}

/**
 * The spans of `text` to mark: `changed` (text this line has and the other has not) and the
 * places in `text` where the other line has text this one lacks (`removedAt`), widened so that a
 * change inside a word marks the whole word. A change between words, or one that begins or ends
 * where a word does, keeps its bounds; a removal between words marks nothing. Spans come back
 * in order, those that meet or are apart only by white space joined.
 */
export function wordSpans(text: string, changed: readonly Span[], removedAt: readonly number[]): Span[] {
  const spans: Span[] = [];
  const word = (at: number) => (withinWord(text, at) ? wordAround(text, at) : null);
  for (const { start, end } of changed) {
    spans.push({ start: word(start)?.start ?? start, end: word(end)?.end ?? end });
  }
  for (const at of removedAt) {
    // A removal between words, or inside a word too long to mark whole, marks nothing.
    const around = word(at);
    if (around) {
      spans.push(around);
    }
  }
  // Words changed one after the other read as one change, not as a mark for each.
  const out: Span[] = [];
  for (const span of joinSpans(spans)) {
    const last = out[out.length - 1];
    if (last && /^\s+$/.test(text.slice(last.end, span.start))) {
      last.end = span.end;
    } else {
      out.push(span);
    }
  }
  return out;
}

/** Spans in order, those that overlap or meet joined into one, empty ones left out. */
export function joinSpans(spans: readonly Span[]): Span[] {
  const sorted = spans.slice().sort((x, y) => x.start - y.start);
  const out: Span[] = [];
  for (const span of sorted) {
    const last = out[out.length - 1];
    if (last && span.start <= last.end) {
      last.end = Math.max(last.end, span.end);
    } else if (span.end > span.start) {
      out.push({ ...span });
    }
  }
  return out;
}
