// Lines of the byte view: offset, hex cells and the character column, with marked bytes.

export const HEX_ROW_BYTES = 16;
export const HEX_MAX_BYTES = 4096;

export type HexTone = 'muted' | 'plain' | 'mark';

export interface HexSegment {
  text: string;
  tone: HexTone;
}

export interface HexLine {
  offset: number;
  segments: HexSegment[];
}

const HEX_DIGITS = '0123456789ABCDEF';

function hexByte(b: number): string {
  return HEX_DIGITS[b >> 4]! + HEX_DIGITS[b & 15]!;
}

function push(segments: HexSegment[], text: string, tone: HexTone): void {
  const last = segments[segments.length - 1];
  if (last && last.tone === tone) {
    last.text += text;
  } else {
    segments.push({ text, tone });
  }
}

/** A byte offset as the rows label it: eight upper-case hexadecimal digits. */
export function offsetText(offset: number): string {
  return offset.toString(16).toUpperCase().padStart(8, '0');
}

/**
 * Lines for the first 4,096 bytes, 16 a line, labelled from `firstOffset` (where `bytes` begin
 * in their side). `compared` (the other side's bytes from the same offset) undefined means no
 * comparison (no byte marked); null means the compared side is absent (every byte marked);
 * otherwise a byte is marked where the compared side has no byte or a different one, and so
 * is the space between two marked bytes. The character column always starts 51 characters
 * after the offset text.
 */
export function hexLines(bytes: Uint8Array, compared?: Uint8Array | null, firstOffset = 0): HexLine[] {
  const shown = Math.min(bytes.length, HEX_MAX_BYTES);
  const lines: HexLine[] = [];
  for (let start = 0; start < shown; start += HEX_ROW_BYTES) {
    const end = Math.min(start + HEX_ROW_BYTES, shown);
    const marked: boolean[] = [];
    for (let i = start; i < end; i++) {
      marked.push(compared !== undefined && (compared === null || i >= compared.length || compared[i] !== bytes[i]));
    }
    const segments: HexSegment[] = [];
    push(segments, offsetText(firstOffset + start) + '  ', 'muted');
    for (let i = start; i < end; i++) {
      if (i > start) {
        // The space between two marked bytes is marked too: a run of changed bytes is one
        // element instead of one per byte, and a file changed throughout has thousands.
        push(segments, ' ', marked[i - start - 1] && marked[i - start] ? 'mark' : 'plain');
      }
      push(segments, hexByte(bytes[i]!), marked[i - start] ? 'mark' : 'plain');
    }
    push(segments, ' '.repeat((HEX_ROW_BYTES - (end - start)) * 3 + 2), 'muted');
    for (let i = start; i < end; i++) {
      const b = bytes[i]!;
      push(segments, b >= 32 && b <= 126 ? String.fromCharCode(b) : '.', marked[i - start] ? 'mark' : 'plain');
    }
    lines.push({ offset: firstOffset + start, segments });
  }
  return lines;
}

/** The whole text of one line, as copied from the view. */
export function hexLineText(line: HexLine): string {
  return line.segments.map((s) => s.text).join('');
}
