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
 * Where a scan inside strings stands in the current piece: its next backslash and its next quote
 * (-2: not searched yet). Each is searched for again only once passed: a text of many lines holds
 * a backslash per line, and searching for the quote again after each one made a string of
 * megabytes cost minutes.
 */
interface StringScan {
  slash: number;
  quote: number;
}

/** The string goes on into the next piece. */
const STRING_GOES_ON = -1;
/** The string goes on, and the next piece's first character is escaped. */
const STRING_GOES_ON_ESCAPED = -2;

/**
 * From `o` inside a string of piece `s`: the index just after its closing quote, or one of the
 * two values above. The next quote and backslash are searched for, which the engine does far
 * faster than a loop; each is found again only once passed.
 */
function afterString(s: string, o: number, scan: StringScan): number {
  for (;;) {
    if (scan.slash !== -1 && scan.slash < o) {
      scan.slash = s.indexOf('\\', o);
    }
    if (scan.quote !== -1 && scan.quote < o) {
      scan.quote = s.indexOf('"', o);
    }
    const quote = scan.quote;
    if (scan.slash !== -1 && (quote === -1 || scan.slash < quote)) {
      o = scan.slash + 2;
      if (o > s.length) {
        return STRING_GOES_ON_ESCAPED;
      }
      continue;
    }
    return quote === -1 ? STRING_GOES_ON : quote + 1;
  }
}

const COMMA = 44;
const COLON = 58;

const after = (c: Cursor): Cursor => ({ p: c.p, o: c.o + 1 });
const same = (a: Cursor, b: Cursor) => a.p === b.p && a.o === b.o;

/** Characters from `a` up to, not including, `b`. */
function distance(pieces: readonly string[], a: Cursor, b: Cursor): number {
  let n = b.o - a.o;
  for (let p = a.p; p < b.p; p++) {
    n += pieces[p]!.length;
  }
  return n;
}

/** The first character at or after `a` and before `b` that is not blank, or null. */
function nonBlankFrom(pieces: readonly string[], a: Cursor, b: Cursor): Cursor | null {
  for (let p = a.p; p <= b.p && p < pieces.length; p++) {
    const s = pieces[p]!;
    for (let o = p === a.p ? a.o : 0; o < (p === b.p ? b.o : s.length); o++) {
      if (!isBlank(s.charCodeAt(o))) {
        return { p, o };
      }
    }
  }
  return null;
}

/** The last character before `b` and at or after `a` that is not blank, or null. */
function nonBlankBefore(pieces: readonly string[], a: Cursor, b: Cursor): Cursor | null {
  for (let p = Math.min(b.p, pieces.length - 1); p >= a.p; p--) {
    const s = pieces[p]!;
    for (let o = (p === b.p ? b.o : s.length) - 1; o >= (p === a.p ? a.o : 0); o--) {
      if (!isBlank(s.charCodeAt(o))) {
        return { p, o };
      }
    }
  }
  return null;
}

/**
 * Scans from `from` (outside any string) and returns where the first of these stands: a `stop`
 * character at the depth where the scan began; `end`; the bracket that closes the container the
 * scan began in (`last`); once `run` characters have passed, a bracket that closes one of that
 * container's elements. Null when the text ends first. Kept apart from the awaiting callers, so
 * that the engine optimises its loop.
 */
function scan(
  pieces: readonly string[],
  from: Cursor,
  { stop = -1, end = null, run = Infinity }: { stop?: number; end?: Cursor | null; run?: number },
): (Cursor & { last: boolean }) | null {
  let depth = 0;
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
    const strings: StringScan = { slash: -2, quote: -2 };
    while (o < s.length) {
      if (inString) {
        const after = afterString(s, o, strings);
        if (after < 0) {
          escaped = after === STRING_GOES_ON_ESCAPED;
          break;
        }
        inString = false;
        o = after;
        continue;
      }
      if (end && p === end.p && o === end.o) {
        return { ...end, last: false };
      }
      const c = s.charCodeAt(o);
      if (c === QUOTE) {
        inString = true;
      } else if (c === OPEN_SQUARE || c === OPEN_CURLY) {
        depth++;
      } else if (c === CLOSE_SQUARE || c === CLOSE_CURLY) {
        depth--;
        if (depth < 0 || (depth === 0 && seen + o + 1 >= run)) {
          return { p, o, last: depth < 0 };
        }
      } else if (c === stop && depth === 0) {
        return { p, o, last: false };
      }
      o++;
    }
    if (end && p === end.p && end.o >= s.length && !inString) {
      return { ...end, last: false };
    }
  }
  return null;
}

class Malformed extends Error {}

interface Decoding {
  pieces: readonly string[];
  run: number;
  pause: () => Promise<void>;
  runs: number;
}

async function pauseBetweenRuns(d: Decoding): Promise<void> {
  if (d.runs++ > 0) {
    await d.pause();
  }
}

const BACKSLASH = 92;
const LETTER_U = 117;

/** Backslashes just before `at` in `s`. */
function backslashesBefore(s: string, at: number): number {
  let k = 0;
  while (k < at && s.charCodeAt(at - 1 - k) === BACKSLASH) {
    k++;
  }
  return k;
}

/**
 * Where string content `s` (without its quotes) may be cut so that both parts decode on their
 * own: at its end, or before an escape the end would cut in two.
 */
function escapeSafeEnd(s: string): number {
  const end = s.length;
  // An odd run of backslashes ends in one that escapes the character after the end.
  if (backslashesBefore(s, end) % 2 === 1) {
    return end - 1;
  }
  // Inside a \uXXXX escape: before its backslash (itself not escaped).
  for (let back = 2; back <= 5 && back <= end; back++) {
    const at = end - back;
    if (s.charCodeAt(at) === BACKSLASH && s.charCodeAt(at + 1) === LETTER_U && backslashesBefore(s, at) % 2 === 0) {
      return at;
    }
  }
  return end;
}

/**
 * A long string from its opening quote to its closing one, in runs of about `d.run` characters:
 * a text of megabytes decoded in one go held the window as long as the reply's other parts.
 * A run never ends inside an escape, so each decodes alone.
 */
async function decodeString(d: Decoding, open: Cursor, close: Cursor): Promise<string> {
  const parts: string[] = [];
  let carry = '';
  for (let p = open.p; p <= close.p; p++) {
    const s = d.pieces[p]!;
    const from = p === open.p ? open.o + 1 : 0;
    const to = p === close.p ? close.o : s.length;
    for (let a = from; a < to; a += d.run) {
      const b = Math.min(to, a + d.run);
      const run = carry + s.slice(a, b);
      const cut = escapeSafeEnd(run);
      carry = run.slice(cut);
      await pauseBetweenRuns(d);
      parts.push(JSON.parse(`"${run.slice(0, cut)}"`) as string);
    }
  }
  // Left over only where the text is malformed: parsing it says so.
  if (carry !== '') {
    parts.push(JSON.parse(`"${carry}"`) as string);
  }
  return parts.join('');
}

/**
 * The value written from `a` up to `b`: parsed at once when short; a long array or object
 * member by member, so that its long parts are decoded in runs of their own; a long string in
 * runs.
 */
async function decodeValue(d: Decoding, a: Cursor, b: Cursor): Promise<unknown> {
  const open = nonBlankFrom(d.pieces, a, b);
  const close = nonBlankBefore(d.pieces, a, b);
  if (distance(d.pieces, a, b) < d.run || !open || !close) {
    await pauseBetweenRuns(d);
    return JSON.parse(between(d.pieces, a, b));
  }
  const first = d.pieces[open.p]!.charCodeAt(open.o);
  const last = d.pieces[close.p]!.charCodeAt(close.o);
  if (first === OPEN_SQUARE && last === CLOSE_SQUARE) {
    return decodeArray(d, open, close);
  }
  if (first === OPEN_CURLY && last === CLOSE_CURLY) {
    return decodeObject(d, open, close);
  }
  if (first === QUOTE && last === QUOTE && !same(open, close)) {
    return decodeString(d, open, close);
  }
  await pauseBetweenRuns(d);
  return JSON.parse(between(d.pieces, a, b));
}

/** An array from its `[` to its `]`: runs of short elements parsed together, long ones alone. */
async function decodeArray(d: Decoding, open: Cursor, close: Cursor): Promise<unknown[]> {
  const out: unknown[] = [];
  let from = after(open); // the first character not decoded yet
  for (let runs = 0; ; runs++) {
    const end = scan(d.pieces, from, { run: d.run });
    if (!end || (end.last && !same(end, close))) {
      throw new Malformed();
    }
    const stop = end.last ? end : after(end);
    if (distance(d.pieces, from, stop) >= 2 * d.run) {
      // A run this long holds a long element: its elements one by one.
      let at = from;
      if (runs > 0) {
        const comma = nonBlankFrom(d.pieces, from, stop);
        if (!comma || d.pieces[comma.p]!.charCodeAt(comma.o) !== COMMA) {
          throw new Malformed();
        }
        at = after(comma);
      }
      for (;;) {
        const next = scan(d.pieces, at, { end: stop, stop: COMMA });
        if (!next) {
          throw new Malformed();
        }
        out.push(await decodeValue(d, at, next));
        if (same(next, stop)) {
          break;
        }
        at = after(next);
      }
    } else {
      await pauseBetweenRuns(d);
      const body = between(d.pieces, from, stop);
      // A later run begins with the comma after the run before: a stand-in element in front
      // keeps the syntax whole, so a missing or doubled comma still fails.
      const items = runs === 0 ? (JSON.parse(`[${body}]`) as unknown[]) : (JSON.parse(`[0${body}]`) as unknown[]).slice(1);
      for (const item of items) {
        out.push(item);
      }
    }
    if (end.last) {
      return out;
    }
    from = after(end);
  }
}

/** An object from its `{` to its `}`, member by member. */
async function decodeObject(d: Decoding, open: Cursor, close: Cursor): Promise<Record<string, unknown>> {
  const out: Record<string, unknown> = {};
  let at = after(open);
  for (;;) {
    const colon = scan(d.pieces, at, { end: close, stop: COLON });
    if (!colon || same(colon, close)) {
      throw new Malformed();
    }
    const key = JSON.parse(between(d.pieces, at, colon)) as unknown;
    if (typeof key !== 'string') {
      throw new Malformed();
    }
    const next = scan(d.pieces, after(colon), { end: close, stop: COMMA });
    if (!next) {
      throw new Malformed();
    }
    // As JSON.parse makes it: an own property even when named __proto__.
    Object.defineProperty(out, key, { value: await decodeValue(d, after(colon), next), enumerable: true, writable: true, configurable: true });
    if (same(next, close)) {
      return out;
    }
    at = after(next);
  }
}

/**
 * Decodes JSON text, whole or as pieces to be read one after the other, as JSON.parse would,
 * throwing where it throws. A long array is decoded in runs of elements of about `run`
 * characters, with a new task before each run but the first (`pause` makes it; tests pass their
 * own); a long object member by member, and a long element or member the same way, so that the
 * lines of one big file's record are decoded in runs too. Pieces are never joined into one
 * string: for a reply of megabytes, a string of its whole length costs the page's engine as
 * much again as decoding it.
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
  if (length < run || !open || !close) {
    return JSON.parse(whole());
  }
  const first = pieces[open.p]!.charCodeAt(open.o);
  const last = pieces[close.p]!.charCodeAt(close.o);
  const d: Decoding = { pieces, run, pause, runs: 0 };
  try {
    if (first === OPEN_SQUARE && last === CLOSE_SQUARE) {
      return await decodeArray(d, open, close);
    }
    if (first === OPEN_CURLY && last === CLOSE_CURLY) {
      return await decodeObject(d, open, close);
    }
  } catch (e) {
    if (!(e instanceof Malformed) && !(e instanceof SyntaxError)) {
      throw e;
    }
  }
  // Not a container, or malformed somewhere: JSON.parse names the fault as it would have.
  return JSON.parse(whole());
}
