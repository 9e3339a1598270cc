// The three sides of a conflict block in shared rows: a line stands beside the lines it is paired
// with, and a side with nothing to show there keeps the row empty, so the eye reads across
// instead of hunting for the counterpart.
import type { Pane } from '../mergeLogic';
import type { ExcerptLine, SideExcerpt } from './blockExcerpts';

/** One shared row of a block: the index of each side's block line in it, or -1 where the side has none. */
export type BlockRow = Record<Pane, number>;

/**
 * The rows of a block whose target and source lines are paired with base lines (`oursPartner`,
 * `theirsPartner`: a base index or -1 for each line, in order). A base line shares its row with
 * its partners; the lines a side added stand just before the next line it shares with the base
 * (or at the end), after the base lines it removed there, and the two sides' added lines share
 * rows where they meet.
 */
export function blockRows(baseLines: number, oursPartner: ArrayLike<number>, theirsPartner: ArrayLike<number>): BlockRow[] {
  const oursOf = new Int32Array(baseLines).fill(-1);
  const theirsOf = new Int32Array(baseLines).fill(-1);
  for (let k = 0; k < oursPartner.length; k++) {
    if (oursPartner[k]! >= 0) {
      oursOf[oursPartner[k]!] = k;
    }
  }
  for (let k = 0; k < theirsPartner.length; k++) {
    if (theirsPartner[k]! >= 0) {
      theirsOf[theirsPartner[k]!] = k;
    }
  }
  const rows: BlockRow[] = [];
  let o = 0;
  let t = 0;
  const added = (oEnd: number, tEnd: number) => {
    while (o < oEnd || t < tEnd) {
      rows.push({ base: -1, ours: o < oEnd ? o++ : -1, theirs: t < tEnd ? t++ : -1 });
    }
  };
  for (let j = 0; j < baseLines; j++) {
    const po = oursOf[j]!;
    const pt = theirsOf[j]!;
    added(po >= 0 ? po : o, pt >= 0 ? pt : t);
    rows.push({ base: j, ours: po >= 0 ? o++ : -1, theirs: pt >= 0 ? t++ : -1 });
  }
  added(oursPartner.length, theirsPartner.length);
  return rows;
}

const PANES: readonly Pane[] = ['base', 'ours', 'theirs'];

/** An empty row, kept so that the lines beside it stay level with their counterparts. */
function filler(inBlock: boolean): ExcerptLine {
  return { number: 0, text: '', clipped: false, inBlock, filler: true };
}

/**
 * The three sides of a block, each with as many rows as the others: the lines before the block
 * level with each other at its top (the one just above it in the same row), the block's lines
 * in `rows` (or, where they are not paired, each side's from the top), the lines after it level
 * at its end. A side without a line in a row shows a filler there.
 */
export function alignSides(excerpt: Record<Pane, SideExcerpt>, rows: readonly BlockRow[] | null): Record<Pane, SideExcerpt> {
  const parts = {} as Record<Pane, { before: ExcerptLine[]; own: ExcerptLine[]; after: ExcerptLine[] }>;
  for (const pane of PANES) {
    const { side, lines } = excerpt[pane];
    parts[pane] = {
      before: lines.filter((l) => !l.inBlock && l.number < side.line),
      own: lines.filter((l) => l.inBlock),
      after: lines.filter((l) => !l.inBlock && l.number >= side.line),
    };
  }
  const most = (key: 'before' | 'own' | 'after') => Math.max(...PANES.map((p) => parts[p][key].length));
  const above = most('before');
  const below = most('after');
  const shared = rows ?? Array.from({ length: most('own') }, (_, k) => ({ base: k, ours: k, theirs: k }));
  const out = {} as Record<Pane, SideExcerpt>;
  for (const pane of PANES) {
    const { before, own, after } = parts[pane];
    const lines: ExcerptLine[] = [];
    for (let k = before.length; k < above; k++) {
      lines.push(filler(false));
    }
    lines.push(...before);
    for (const row of shared) {
      const line = own[row[pane]];
      lines.push(line ?? filler(true));
    }
    lines.push(...after);
    for (let k = after.length; k < below; k++) {
      lines.push(filler(false));
    }
    out[pane] = { side: excerpt[pane].side, lines, emptyAt: null };
  }
  return out;
}
