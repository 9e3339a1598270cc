// The merge editor's document and the text it stands for. Texts of 12 MiB and more are edited
// here, and every pass over such a text that runs in one task holds the window: the document
// made in one go was most of the long task that opening the editor still held, and reading the
// whole document back into a string on every pause of typing held it again each time.
import type { ChangeSet } from '@codemirror/state';
import { Text } from '@codemirror/state';
import { nextTask } from '../../platform/decode';

/** A text this long or longer is made into a document in runs of about this many characters. */
export const DOC_RUN_CHARS = 1 << 20;

interface BreakCounts {
  crlf: number;
  lf: number;
  cr: number;
}

/** The line ends of `text` that end in [from, to): a CR LF counts where its LF stands. */
function countBreaks(text: string, from: number, to: number, into: BreakCounts): void {
  for (let at = text.indexOf('\n', from); at !== -1 && at < to; at = text.indexOf('\n', at + 1)) {
    if (at > 0 && text.charCodeAt(at - 1) === 13) {
      into.crlf++;
    } else {
      into.lf++;
    }
  }
  for (let at = text.indexOf('\r', from); at !== -1 && at < to; at = text.indexOf('\r', at + 1)) {
    if (text.charCodeAt(at + 1) !== 10) {
      into.cr++;
    }
  }
}

function mostUsed({ crlf, lf, cr }: BreakCounts): string {
  if (crlf > lf && crlf >= cr) {
    return '\r\n';
  }
  return cr > lf ? '\r' : '\n';
}

/**
 * The line break a text uses most (CR LF, LF or a lone CR; LF for a text without any). The editor
 * splits lines at this break only, so every other line end stays in the text as a character and
 * the text comes back out byte for byte.
 */
export function lineBreakOf(text: string): string {
  const counts = { crlf: 0, lf: 0, cr: 0 };
  countBreaks(text, 0, text.length, counts);
  return mostUsed(counts);
}

/** A document with the line break it splits at. */
export interface EditorDoc {
  doc: Text;
  lineBreak: string;
}

/** The document of a text, made at once. */
export function docNow(text: string): EditorDoc {
  const lineBreak = lineBreakOf(text);
  return { doc: Text.of(text.split(lineBreak)), lineBreak };
}

/**
 * The document of a text, made as `docNow` makes it, in runs of about `run` characters with a
 * new task (`pause`; tests pass their own) before each run but the first. A run ends at a line
 * break, so no line is cut.
 */
export async function docInPieces(text: string, run = DOC_RUN_CHARS, pause: () => Promise<void> = nextTask): Promise<EditorDoc> {
  const counts = { crlf: 0, lf: 0, cr: 0 };
  for (let from = 0; from < text.length; from += run) {
    if (from > 0) {
      await pause();
    }
    countBreaks(text, from, Math.min(text.length, from + run), counts);
  }
  const lineBreak = mostUsed(counts);
  let doc: Text | null = null;
  for (let from = 0; ; ) {
    await pause();
    const end = from + run >= text.length ? -1 : text.indexOf(lineBreak, from + run);
    const lines = text.slice(from, end === -1 ? text.length : end).split(lineBreak);
    // A document appended starts on the last line of the one before: an empty first line puts
    // the line break between them back.
    doc = doc === null ? Text.of(lines) : doc.append(Text.of(['', ...lines]));
    if (end === -1) {
      return { doc, lineBreak };
    }
    from = end + lineBreak.length;
  }
}

/**
 * The text `changes` (made to `before`, a document of `text` split at `lineBreak`) turn `text`
 * into. The untouched parts are slices of `text` joined without copying, so the cost follows the
 * changes, not the text's length.
 */
export function textAfter(text: string, before: Text, changes: ChangeSet, lineBreak: string): string {
  // A document counts a line break as one character; the text may have two.
  const extra = lineBreak.length - 1;
  const at = (pos: number) => (extra === 0 ? pos : pos + extra * (before.lineAt(pos).number - 1));
  let out = '';
  let kept = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    out += text.slice(kept, at(fromA)) + inserted.sliceString(0, inserted.length, lineBreak);
    kept = at(toA);
  });
  return out + text.slice(kept);
}
