// How a conflict pane cuts its text into pieces that it can draw one by one, and how tall each
// piece is guessed to be before it has been drawn.

/** Lines in one piece of a pane's text. */
export const CHUNK_LINES = 40;
/**
 * Characters in one piece at most: a line longer than this is drawn in several pieces, so a
 * text of one enormous line still costs only what is near the view.
 */
export const CHUNK_CHARS = 8000;

export interface PaneChunks {
  /** Where each piece starts in the text; `starts[count]` is the text's length. */
  starts: Uint32Array;
  /** How many pieces there are. */
  count: number;
  /** The length of each line (or of each part of a line that a piece boundary cuts), piece by piece. */
  lineLengths: Uint32Array;
  /** Where the line lengths of each piece start in `lineLengths`; `lineStarts[count]` is their number. */
  lineStarts: Uint32Array;
}

/** The text's pieces: whole lines, at most CHUNK_LINES of them and at most CHUNK_CHARS characters. */
export function paneChunks(text: string, lines = CHUNK_LINES, chars = CHUNK_CHARS): PaneChunks {
  const starts: number[] = [0];
  const lineLengths: number[] = [];
  const lineStarts: number[] = [0];
  const length = text.length;
  let pos = 0;
  // The end of the line that holds `end`; a long line is searched once, not once per piece.
  let nextBreak = -1;
  while (pos < length) {
    let end = pos;
    let taken = 0;
    while (taken < lines && end < length) {
      if (nextBreak <= end) {
        const nl = text.indexOf('\n', end);
        nextBreak = nl === -1 ? length : nl + 1;
      }
      if (nextBreak - pos > chars) {
        if (taken === 0) {
          // A line longer than a whole piece: cut it, never between the two halves of a pair.
          end = pos + chars;
          const c = text.charCodeAt(end - 1);
          if (c >= 0xd800 && c <= 0xdbff) {
            end += end - 1 > pos ? -1 : 1;
          }
          lineLengths.push(end - pos);
          taken++;
        }
        break;
      }
      lineLengths.push(nextBreak - end);
      end = nextBreak;
      taken++;
    }
    starts.push(end);
    lineStarts.push(lineLengths.length);
    pos = end;
  }
  return {
    starts: Uint32Array.from(starts),
    count: starts.length - 1,
    lineLengths: Uint32Array.from(lineLengths),
    lineStarts: Uint32Array.from(lineStarts),
  };
}

/**
 * The guessed height in px of every piece when lines wrap after `perRow` characters, each row
 * `rowHeight` px high: lines break at words too, so this is a floor, set right once drawn.
 */
export function guessHeights(chunks: PaneChunks, perRow: number, rowHeight: number): Float64Array {
  const heights = new Float64Array(chunks.count);
  const per = Math.max(1, Math.floor(perRow));
  for (let i = 0; i < chunks.count; i++) {
    let rows = 0;
    for (let k = chunks.lineStarts[i]!; k < chunks.lineStarts[i + 1]!; k++) {
      // A line's own line end takes no room; an empty line still takes a row.
      rows += Math.max(1, Math.ceil((chunks.lineLengths[k]! - 1) / per));
    }
    heights[i] = rows * rowHeight;
  }
  return heights;
}
