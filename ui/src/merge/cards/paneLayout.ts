// What a conflict pane draws, top to bottom, for a side the page holds text of: the whole
// text, the first part of a cut side and what follows it, or the conflicting parts of a cut
// side, each under its line numbers, between notes of the lines that are not shown.
import type { MergeFilePreview, MergeRegion } from '../../bridge/records';
import { utf8Length } from '../../diff/fileList';
import { formatBytes } from '../../diff/sizeText';
import type { MessageKey } from '../../i18n/messages';
import { isCut, paneSide, type Pane } from '../mergeLogic';

export interface PaneNote {
  key: MessageKey;
  values?: Record<string, number | string>;
}

export type PaneLine = { kind: 'text'; text: string; firstLine: number } | { kind: 'head' | 'note'; note: PaneNote };

/** Whole lines in a text; a last line without its line end counts too. */
export function lineCount(text: string): number {
  let n = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) {
    n++;
  }
  return text.length > 0 && !text.endsWith('\n') ? n + 1 : n;
}

/**
 * One side of the conflicting parts, in order. Every line of the side is accounted for: shown
 * in a part, or counted in a note before, between or after the parts; the lines after the last
 * part hold the parts that were left out, if any.
 */
export function regionLines(regions: readonly MergeRegion[], leftOut: number, sideLines: number, pane: Pane): PaneLine[] {
  const out: PaneLine[] = [];
  // The first line of the side that no part or note has accounted for yet.
  let next = 1;
  for (const region of regions) {
    const { line, text } = region[pane];
    const lines = lineCount(text);
    if (line > next) {
      out.push({ kind: 'note', note: { key: 'merge.linesWithoutConflicts', values: { n: line - next } } });
    }
    if (lines > 0) {
      out.push({ kind: 'head', note: { key: 'merge.regionLines', values: { first: line, last: line + lines - 1 } } });
      out.push({ kind: 'text', text, firstLine: line });
    } else {
      out.push({ kind: 'head', note: { key: 'merge.regionNoLines', values: { line } } });
    }
    next = Math.max(next, line + lines);
  }
  const rest = Math.max(0, sideLines - next + 1);
  if (leftOut > 0) {
    out.push({
      kind: 'note',
      note:
        rest > 0
          ? { key: 'merge.regionsLeftOut', values: { n: leftOut, first: next, last: sideLines } }
          : { key: 'merge.regionsLeftOutAtEnd', values: { n: leftOut } },
    });
  } else if (rest > 0) {
    out.push({ kind: 'note', note: { key: 'merge.linesWithoutConflicts', values: { n: rest } } });
  }
  return out;
}

/** What the pane draws as text; null when the page holds no text of the side. */
export function paneLines(file: MergeFilePreview, pane: Pane): PaneLine[] | null {
  const side = paneSide(file, pane);
  if (side.kind === 'regions') {
    return regionLines(file.regions ?? [], file.regionsLeftOut ?? 0, file.lineCounts?.[pane] ?? 0, pane);
  }
  if (side.kind !== 'text') {
    return null;
  }
  const out: PaneLine[] = [{ kind: 'text', text: side.text, firstLine: 1 }];
  const size = file[`${pane}Size`];
  if (isCut(file) && size !== null && size !== undefined) {
    const shown = utf8Length(side.text);
    if (shown < size) {
      // The end of a first part is not the end of the side: say how much follows.
      out.push({ kind: 'note', note: { key: 'merge.restNotShown', values: { size: formatBytes(size - shown) } } });
    }
  }
  return out;
}
