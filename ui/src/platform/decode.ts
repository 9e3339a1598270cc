// Decoding a reply of megabytes is one long task of the page's main thread: a comparison of
// thousands of files held the window's engine for well over a hundred milliseconds in one
// JSON.parse. A long reply that is a JSON array is decoded a run of its elements at a time,
// each run in a task of its own, so that the window can draw and take input in between.

/** Text of at least this many characters is decoded in runs; shorter text at once. */
export const DECODE_RUN_CHARS = 1 << 19;

/** Resolves in a new task (a message port answers sooner than a nested timer). */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

const QUOTE = 34;
const OPEN_SQUARE = 91;
const CLOSE_SQUARE = 93;
const OPEN_CURLY = 123;
const CLOSE_CURLY = 125;

const isBlank = (c: number) => c === 32 || c === 10 || c === 13 || c === 9;

/** A position in text given as pieces: the piece and the offset in it. */
interface Cursor {
  p: number;
  o: number;
}

/** The first (or, with step -1, the last) character of the pieces that is not blank, or null. */
function firstNonBlank(pieces: readonly string[], step: 1 | -1): Cursor | null {
  for (let p = step > 0 ? 0 : pieces.length - 1; p >= 0 && p < pieces.length; p += step) {
    const s = pieces[p]!;
    for (let o = step > 0 ? 0 : s.length - 1; o >= 0 && o < s.length; o += step) {
      if (!isBlank(s.charCodeAt(o))) {
        return { p, o };
      }
    }
  }
  return null;
}

/** The text from `a` up to, not including, `b`. */
function between(pieces: readonly string[], a: Cursor, b: Cursor): string {
  if (a.p === b.p) {
    return pieces[a.p]!.slice(a.o, b.o);
  }
  const parts = [pieces[a.p]!.slice(a.o)];
  for (let p = a.p + 1; p < b.p; p++) {
    parts.push(pieces[p]!);
  }
  parts.push(pieces[b.p]!.slice(0, b.o));
  return parts.join('');
}

/**
 * Scans an array's elements from `from` (at the array's own depth, outside any string) and
 * returns where the bracket that ends the run stands: the first that closes an element once
 * `run` characters have passed, else the one that closes the array (`last`). Null when the
 * text ends first. Kept apart from the awaiting caller, so that the engine optimises its loop.
 */
function runEnd(pieces: readonly string[], from: Cursor, run: number): (Cursor & { last: boolean }) | null {
  let depth = 1;
  let inString = false;
  let escaped = false; // the character after a backslash at the end of the previous piece
  let seen = -from.o; // characters passed before the current piece's start
  for (let p = from.p; p < pieces.length; seen += pieces[p]!.length, p++) {
    const s = pieces[p]!;
    let o = p === from.p ? from.o : 0;
    if (escaped) {
      escaped = false;
      o++;
    }
    // The next backslash of this piece at or after `o`, found again only once passed: text
    // inside strings is skipped by searching, which the engine does far faster than a loop.
    let slash = -2;
    while (o < s.length) {
      if (inString) {
        if (slash !== -1 && slash < o) {
          slash = s.indexOf('\\', o);
        }
        const quote = s.indexOf('"', o);
        if (slash !== -1 && (quote === -1 || slash < quote)) {
          o = slash + 2;
          escaped = o > s.length;
          continue;
        }
        if (quote === -1) {
          break;
        }
        inString = false;
        o = quote + 1;
        continue;
      }
      const c = s.charCodeAt(o);
      if (c === QUOTE) {
        inString = true;
      } else if (c === OPEN_SQUARE || c === OPEN_CURLY) {
        depth++;
      } else if (c === CLOSE_SQUARE || c === CLOSE_CURLY) {
        depth--;
        if (depth === 0 || (depth === 1 && seen + o + 1 >= run)) {
          return { p, o, last: depth === 0 };
        }
      }
      o++;
    }
  }
  return null;
}

/**
 * Decodes JSON text, whole or as pieces to be read one after the other, as JSON.parse would,
 * throwing where it throws. A long array is decoded in runs of elements of about `run`
 * characters, with a new task before each run but the first (`pause` makes it; tests pass their
 * own). Pieces are never joined into one string: for a reply of megabytes, a string of its whole
 * length costs the page's engine as much again as decoding it.
 */
export async function decodeJson(
  text: string | readonly string[],
  run = DECODE_RUN_CHARS,
  pause: () => Promise<void> = nextTask,
): Promise<unknown> {
  const pieces = typeof text === 'string' ? [text] : text;
  const whole = () => (typeof text === 'string' ? text : text.join(''));
  const length = pieces.reduce((n, s) => n + s.length, 0);
  const open = firstNonBlank(pieces, 1);
  const close = firstNonBlank(pieces, -1);
  if (
    length < run ||
    !open ||
    !close ||
    pieces[open.p]!.charCodeAt(open.o) !== OPEN_SQUARE ||
    pieces[close.p]!.charCodeAt(close.o) !== CLOSE_SQUARE
  ) {
    return JSON.parse(whole());
  }
  const out: unknown[] = [];
  let from: Cursor = { p: open.p, o: open.o + 1 }; // the first character not decoded yet
  for (let runs = 0; ; runs++) {
    if (runs > 0) {
      await pause();
    }
    const end = runEnd(pieces, from, run);
    if (!end || (end.last && (end.p !== close.p || end.o !== close.o))) {
      // Malformed somewhere: JSON.parse names the fault as it would have.
      return JSON.parse(whole());
    }
    const body = between(pieces, from, end.last ? end : { p: end.p, o: end.o + 1 });
    // A later run begins with the comma after the run before: a stand-in element in front
    // keeps the syntax whole, so a missing or doubled comma still fails.
    const items = runs === 0 ? (JSON.parse(`[${body}]`) as unknown[]) : (JSON.parse(`[0${body}]`) as unknown[]).slice(1);
    for (const item of items) {
      out.push(item);
    }
    if (end.last) {
      return out;
    }
    from = { p: end.p, o: end.o + 1 };
  }
}
