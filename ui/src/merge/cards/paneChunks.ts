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
  /** The line (0-based) each piece begins in. */
  firstLines: Uint32Array;
}

/**
 * The text's pieces: whole lines, at most CHUNK_LINES of them and at most CHUNK_CHARS characters.
 * A piece begins at line `breakAt` (0-based), so that a pane can open exactly there.
 */
export function paneChunks(text: string, lines = CHUNK_LINES, chars = CHUNK_CHARS, breakAt = -1): PaneChunks {
  const starts: number[] = [0];
  const lineLengths: number[] = [];
  const lineStarts: number[] = [0];
  const firstLines: number[] = [];
  const length = text.length;
  let pos = 0;
  // The end of the line that holds `end`; a long line is searched once, not once per piece.
  let nextBreak = -1;
  // The line that holds `end`.
  let line = 0;
  while (pos < length) {
    let end = pos;
    let taken = 0;
    firstLines.push(line);
    while (taken < lines && end < length && !(taken > 0 && line === breakAt)) {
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
      line++;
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
    firstLines: Uint32Array.from(firstLines),
  };
}

/**
 * What a pane shows, top to bottom: a side's text, or lines of its own (a part's heading, a
 * note of what is left out) that are drawn apart from the text and are never selected with it.
 */
export interface PaneBlock {
  kind: 'text' | 'head' | 'note';
  text: string;
  /** Of a text: the side's number (1-based) of its first line. */
  firstLine?: number;
}

/** A pane's blocks cut into pieces: a text block into pieces as `paneChunks` cuts it, any other into one. */
export interface BlockPieces {
  count: number;
  /** The block each piece belongs to. */
  block: Uint32Array;
  /** Where each piece starts and ends in its block's text. */
  from: Uint32Array;
  to: Uint32Array;
  lineLengths: Uint32Array;
  lineStarts: Uint32Array;
  /** Of each piece of a text: the side's number of the line it begins in; 0 for other blocks. */
  firstLine: Uint32Array;
  /** The piece that begins at the line the pane opens at, or -1. */
  openPiece: number;
}

/**
 * The blocks' pieces; with `openAt`, a side's line number, the text that holds it (by its
 * blocks' first lines) is cut so that a piece begins there.
 */
export function blockPieces(blocks: readonly PaneBlock[], lines = CHUNK_LINES, chars = CHUNK_CHARS, openAt: number | null = null): BlockPieces {
  const block: number[] = [];
  const from: number[] = [];
  const to: number[] = [];
  const lineLengths: number[] = [];
  const lineStarts: number[] = [0];
  const firstLine: number[] = [];
  let openPiece = -1;
  // The text that holds the line: the last that begins at or before it.
  let openBlock = -1;
  blocks.forEach((b, index) => {
    if (openAt !== null && b.kind === 'text' && (b.firstLine ?? 1) <= openAt) {
      openBlock = index;
    }
  });
  blocks.forEach((b, index) => {
    if (b.kind !== 'text') {
      block.push(index);
      firstLine.push(0);
      from.push(0);
      to.push(b.text.length);
      // Counted as a line with its line end, so that it is guessed as the rows it wraps into.
      lineLengths.push(b.text.length + 1);
      lineStarts.push(lineLengths.length);
      return;
    }
    const first = b.firstLine ?? 1;
    const breakAt = index === openBlock ? openAt! - first : -1;
    const c = paneChunks(b.text, lines, chars, breakAt);
    for (let i = 0; i < c.count; i++) {
      if (c.firstLines[i] === breakAt && (i === 0 || c.firstLines[i - 1] !== breakAt)) {
        openPiece = block.length;
      }
      firstLine.push(first + c.firstLines[i]!);
      block.push(index);
      from.push(c.starts[i]!);
      to.push(c.starts[i + 1]!);
      for (let k = c.lineStarts[i]!; k < c.lineStarts[i + 1]!; k++) {
        lineLengths.push(c.lineLengths[k]!);
      }
      lineStarts.push(lineLengths.length);
    }
  });
  return {
    count: block.length,
    block: Uint32Array.from(block),
    from: Uint32Array.from(from),
    to: Uint32Array.from(to),
    lineLengths: Uint32Array.from(lineLengths),
    lineStarts: Uint32Array.from(lineStarts),
    firstLine: Uint32Array.from(firstLine),
    openPiece,
  };
}

/**
 * The guessed height in px of every piece when lines wrap after `perRow` characters, each row
 * `rowHeight` px high: lines break at words too, so this is a floor, set right once drawn.
 */
export function guessHeights(
  chunks: Pick<PaneChunks, 'count' | 'lineLengths' | 'lineStarts'>,
  perRow: number,
  rowHeight: number,
): Float64Array {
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
