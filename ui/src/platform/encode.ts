// Encoding the arguments of a call as JSON is one task of the page's main thread, and sending them
// as one channel message another: a merge whose resolution holds a 12 MiB text typed by hand held
// the window's engine for about 300 ms in one task. Long arguments are encoded as pieces instead,
// each made in a task of its own, and travel so.

import { nextTask } from './decode';

/** The pieces are about this many characters long (a long string's part may add a few more). */
export const ENCODE_PIECE_CHARS = 1 << 20;

/** Whether JSON.stringify leaves this member of an object out (and writes null for it in an array). */
const skipped = (v: unknown) => v === undefined || typeof v === 'function' || typeof v === 'symbol';

function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (typeof v !== 'object' || v === null) {
    return false;
  }
  const proto = Object.getPrototypeOf(v) as unknown;
  return (proto === Object.prototype || proto === null) && typeof (v as { toJSON?: unknown }).toJSON !== 'function';
}

/**
 * Encodes `value` as JSON.stringify would (for data made of plain objects, arrays, strings,
 * numbers, booleans and null; anything else is encoded by JSON.stringify as it stands). Text
 * shorter than `piece` comes back whole; longer text as pieces of about `piece` characters
 * that join into it, with a new task (`pause`; tests pass their own) before each piece but the
 * first is made. A piece never ends between the two halves of a surrogate pair, so each piece is
 * well-formed text of its own.
 */
export async function encodeJson(
  value: unknown,
  piece = ENCODE_PIECE_CHARS,
  pause: () => Promise<void> = nextTask,
): Promise<string | string[]> {
  const pieces: string[] = [];
  let parts: string[] = [];
  let size = 0;
  const put = async (text: string) => {
    parts.push(text);
    size += text.length;
    if (size >= piece) {
      pieces.push(parts.join(''));
      parts = [];
      size = 0;
      await pause();
    }
  };
  const putString = async (s: string) => {
    if (s.length < piece) {
      await put(JSON.stringify(s));
      return;
    }
    await put('"');
    for (let from = 0; from < s.length; ) {
      let to = Math.min(s.length, from + piece);
      const last = s.charCodeAt(to - 1);
      if (to < s.length && to - 1 > from && last >= 0xd800 && last <= 0xdbff) {
        to--;
      }
      await put(JSON.stringify(s.slice(from, to)).slice(1, -1));
      from = to;
    }
    await put('"');
  };
  const putValue = async (v: unknown): Promise<void> => {
    if (typeof v === 'string') {
      await putString(v);
    } else if (Array.isArray(v)) {
      await put('[');
      for (let i = 0; i < v.length; i++) {
        if (i > 0) {
          await put(',');
        }
        const item: unknown = v[i];
        if (skipped(item)) {
          await put('null');
        } else {
          await putValue(item);
        }
      }
      await put(']');
    } else if (isPlainObject(v)) {
      await put('{');
      let first = true;
      for (const key of Object.keys(v)) {
        const member = v[key];
        if (skipped(member)) {
          continue;
        }
        await put(`${first ? '' : ','}${JSON.stringify(key)}:`);
        first = false;
        await putValue(member);
      }
      await put('}');
    } else {
      await put(JSON.stringify(v) ?? 'null');
    }
  };
  await putValue(value);
  if (size > 0 || pieces.length === 0) {
    pieces.push(parts.join(''));
  }
  return pieces.length === 1 ? pieces[0]! : pieces;
}
