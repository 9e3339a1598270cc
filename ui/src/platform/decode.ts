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
const BACKSLASH = 92;
const OPEN_SQUARE = 91;
const CLOSE_SQUARE = 93;
const OPEN_CURLY = 123;
const CLOSE_CURLY = 125;

const isBlank = (c: number) => c === 32 || c === 10 || c === 13 || c === 9;

/**
 * Scans an array's elements from `from` (at the array's own depth, outside any string) and
 * returns the index of the bracket that ends the run: the first that closes an element once
 * `run` characters have passed, else the one that closes the array (`last`). -1 when the text
 * ends first. Kept apart from the awaiting caller, so that the engine optimises its loop.
 */
function runEnd(text: string, from: number, run: number): { at: number; last: boolean } {
  let depth = 1;
  let inString = false;
  for (let at = from; at < text.length; at++) {
    const c = text.charCodeAt(at);
    if (inString) {
      if (c === BACKSLASH) {
        at++;
      } else if (c === QUOTE) {
        inString = false;
      }
    } else if (c === QUOTE) {
      inString = true;
    } else if (c === OPEN_SQUARE || c === OPEN_CURLY) {
      depth++;
    } else if (c === CLOSE_SQUARE || c === CLOSE_CURLY) {
      depth--;
      if (depth === 0 || (depth === 1 && at + 1 - from >= run)) {
        return { at, last: depth === 0 };
      }
    }
  }
  return { at: -1, last: true };
}

/**
 * Decodes JSON text as JSON.parse would, throwing where it throws. A long array is decoded in
 * runs of elements of about `run` characters, with a new task before each run but the first
 * (`pause` makes it; tests pass their own).
 */
export async function decodeJson(
  text: string,
  run = DECODE_RUN_CHARS,
  pause: () => Promise<void> = nextTask,
): Promise<unknown> {
  let open = 0;
  while (open < text.length && isBlank(text.charCodeAt(open))) {
    open++;
  }
  let close = text.length - 1;
  while (close > open && isBlank(text.charCodeAt(close))) {
    close--;
  }
  if (text.length < run || text.charCodeAt(open) !== OPEN_SQUARE || text.charCodeAt(close) !== CLOSE_SQUARE) {
    return JSON.parse(text);
  }
  const out: unknown[] = [];
  let from = open + 1; // the first character not decoded yet
  for (let runs = 0; ; runs++) {
    if (runs > 0) {
      await pause();
    }
    const { at, last } = runEnd(text, from, run);
    if (at < 0 || (last && at !== close)) {
      // Malformed somewhere: JSON.parse names the fault as it would have.
      return JSON.parse(text);
    }
    const body = text.slice(from, last ? at : at + 1);
    let items: unknown[];
    if (runs === 0) {
      items = JSON.parse(`[${body}]`) as unknown[];
    } else {
      // A later run begins with the comma after the run before: a stand-in element in front
      // keeps the syntax whole, so a missing or doubled comma still fails.
      items = (JSON.parse(`[0${body}]`) as unknown[]).slice(1);
    }
    for (const item of items) {
      out.push(item);
    }
    if (last) {
      return out;
    }
    from = at + 1;
  }
}
