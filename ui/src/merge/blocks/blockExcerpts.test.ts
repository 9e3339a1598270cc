// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeBlock, MergeFilePreview, MergeRegion } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { blockExcerpt, excerptSegments, placeBlocks, sideExcerpt, sourceExcerpt, type SideExcerpt } from './blockExcerpts';

/** Lines `first`..`last` (1-based) of a side whose line n reads "<side> n". */
const text = (side: string, first: number, last: number) =>
  Array.from({ length: last - first + 1 }, (_, k) => `${side} ${first + k}\n`).join('');
const region = (first: number, last: number): MergeRegion => ({
  base: { line: first, text: text('base', first, last) },
  ours: { line: first, text: text('ours', first, last) },
  theirs: { line: first, text: text('theirs', first, last) },
});
/** A block of `count` lines at `line` in every side. */
const block = (line: number, count = 1): MergeBlock => ({ base: { line, count }, ours: { line, count }, theirs: { line, count } });

const cut = (blocks: MergeBlock[], extra: Partial<MergeFilePreview>) =>
  mergeFile('app.log', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 3 << 20,
    oursSize: 3 << 20,
    theirsSize: 3 << 20,
    blocks,
    ...extra,
  });

describe('where each block of a file is shown', () => {
  // A 40-line log with conflicts at lines 5, 8, 30 and 38: the first two share a region, the
  // last region did not fit the budget.
  const four = [block(5), block(8), block(30), block(38)];
  const regions = { regions: [region(2, 11), region(27, 33)], regionsLeftOut: 1, lineCounts: { base: 40, ours: 40, theirs: 40 } };
  // A region too long to join the next gives up its context lines: the next block, empty in the
  // target, begins where the first region ends.
  const split: MergeBlock = { base: { line: 11, count: 1 }, ours: { line: 11, count: 0 }, theirs: { line: 11, count: 2 } };

  it.each([
    ['a record that carries its sides whole: every block, from them', mergeFile('a.txt', 'Conflict', { blocks: four }), [0, 0, 0, 0], 0],
    ['a cut record: each block in the region that holds it, the rest nowhere', cut(four, regions), [0, 0, 1, -1], 1],
    ['a cut record without regions: nowhere', cut(four, {}), [-1, -1, -1, -1], 4],
    [
      'a block that begins where a region ends belongs to the next',
      cut([block(5), split], { regions: [region(1, 10), { ...region(11, 14), ours: { line: 11, text: text('ours', 11, 13) } }], regionsLeftOut: 0 }),
      [0, 1],
      0,
    ],
  ] as const)('%s', (_name, file, sources, notShown) => {
    const placement = placeBlocks(file);
    expect(Array.from(placement.sourceOf)).toEqual(sources);
    expect(placement.notShown).toBe(notShown);
  });

  it('shows a block of a cut record with the lines its region holds around it', () => {
    const file = cut(four, regions);
    const excerpt = blockExcerpt(file, placeBlocks(file), 2)!;
    expect(excerpt.theirs.lines.filter((l) => !l.filler).map((l) => `${l.inBlock ? '>' : ' '}${l.number} ${l.text}`)).toEqual([
      ' 27 theirs 27',
      ' 28 theirs 28',
      ' 29 theirs 29',
      '>30 theirs 30',
      ' 31 theirs 31',
      ' 32 theirs 32',
      ' 33 theirs 33',
    ]);
    expect(blockExcerpt(file, placeBlocks(file), 3)).toBeNull();
  });

  it('reads a whole side that is not UTF-8 from its bytes', () => {
    // "caf\xe9\n" in Latin-1, then a line that conflicts.
    const file = mergeFile('legacy.txt', 'Conflict', { oursContent: null, oursContentBase64: btoa('caf\xe9\nours\n'), blocks: [block(2)] });
    expect(blockExcerpt(file, placeBlocks(file), 0)!.ours.lines.map((l) => l.text)).toEqual(['caf\uFFFD', 'ours']);
  });
});

/** An excerpt as text: ">" marks the block's lines, "_" where a block without lines sits. */
function sketch(e: SideExcerpt): string[] {
  const out = e.lines.map((l) => `${l.inBlock ? '>' : ' '}${l.number}:${l.text}${l.clipped ? '…' : ''}`);
  if (e.emptyAt !== null) {
    out.splice(e.emptyAt, 0, '_');
  }
  return out;
}

const numbered = (n: number) => Array.from({ length: n }, (_, k) => `l${k + 1}\n`).join('');

describe('the lines of one side of a block', () => {
  it.each([
    ['at the start of the file', numbered(10), { line: 1, count: 2 }, ['>1:l1', '>2:l2', ' 3:l3', ' 4:l4', ' 5:l5']],
    ['at the end of the file', numbered(10), { line: 9, count: 2 }, [' 6:l6', ' 7:l7', ' 8:l8', '>9:l9', '>10:l10']],
    ['with no lines in this side', numbered(10), { line: 4, count: 0 }, [' 1:l1', ' 2:l2', ' 3:l3', '_', ' 4:l4', ' 5:l5', ' 6:l6']],
    ['with no lines, after the last line', numbered(3), { line: 4, count: 0 }, [' 1:l1', ' 2:l2', ' 3:l3', '_']],
    ['with CR LF line ends', 'a\r\nb\r\nc\r\n', { line: 2, count: 1 }, [' 1:a', '>2:b', ' 3:c']],
    ['whose last line has no line end', 'a\nb\nc', { line: 3, count: 1 }, [' 1:a', ' 2:b', '>3:c']],
    ['of an empty line', 'a\n\nc\n', { line: 2, count: 1 }, [' 1:a', '>2:', ' 3:c']],
    ['with a line too long to show whole', `a\n${'x'.repeat(1500)}\n`, { line: 2, count: 1 }, [' 1:a', `>2:${'x'.repeat(1000)}…`]],
  ] as const)('%s', (_name, side, at, lines) => {
    expect(sketch(sideExcerpt({ text: side, firstLine: 1, starts: null }, at))).toEqual(lines);
  });
});

describe('the runs a side of a block is drawn in', () => {
  it.each([
    ['context, the block, context', numbered(10), { line: 4, count: 2 }, ['1\n2\n3', '>4\n5', '6\n7\n8']],
    ['the place of a block without lines between context', numbered(10), { line: 4, count: 0 }, ['1\n2\n3', '_', '4\n5\n6']],
    ['the place of a block without lines after the last line', numbered(3), { line: 4, count: 0 }, ['1\n2\n3', '_']],
    ['a block at the start', numbered(10), { line: 1, count: 1 }, ['>1', '2\n3\n4']],
  ] as const)('%s', (_name, side, at, runs) => {
    const segments = excerptSegments(sideExcerpt({ text: side, firstLine: 1, starts: null }, at));
    expect(segments.map((s) => (s.kind === 'empty' ? '_' : `${s.kind === 'block' ? '>' : ''}${s.numbers}`))).toEqual(runs);
  });
});

describe('the lines of a block compared side with side', () => {
  const marked = (e: SideExcerpt) =>
    e.lines.filter((l) => l.inBlock && !l.filler).map((l) => l.part!.pieces.map((p) => (p.changed ? `[${p.text}]` : p.text)).join(''));
  const source = (base: string, ours: string, theirs: string) => ({
    base: { text: base, firstLine: 1, starts: null },
    ours: { text: ours, firstLine: 1, starts: null },
    theirs: { text: theirs, firstLine: 1, starts: null },
    cut: false,
  });

  it('pairs the first line with the first, and leaves a line without a partner unmarked', () => {
    const two: MergeBlock = { base: { line: 2, count: 1 }, ours: { line: 2, count: 2 }, theirs: { line: 2, count: 1 } };
    const e = sourceExcerpt(source('a\nsize 1\nz\n', 'a\nsize 2\nsize 3\nz\n', 'a\nsize 1 px\nz\n'), two, 80);
    expect([marked(e.base), marked(e.ours), marked(e.theirs)]).toEqual([['size [1]'], ['size [2]', 'size 3'], ['size 1[ px]']]);
  });

  it('has no partner where the other side has no lines in the block', () => {
    const added: MergeBlock = { base: { line: 2, count: 0 }, ours: { line: 2, count: 1 }, theirs: { line: 2, count: 1 } };
    const e = sourceExcerpt(source('a\nz\n', 'a\nmine\nz\n', 'a\nyours\nz\n'), added, 80);
    expect([marked(e.ours), marked(e.theirs)]).toEqual([['mine'], ['yours']]);
  });

  const kinds = (e: SideExcerpt) => e.lines.filter((l) => l.inBlock && !l.filler).map((l) => l.kind);

  it('pairs each line with the alike base line in order, not with the line at its place', () => {
    const block: MergeBlock = { base: { line: 2, count: 1 }, ours: { line: 2, count: 2 }, theirs: { line: 2, count: 1 } };
    const e = sourceExcerpt(
      source('a\nThe invoice was paid on time.\nz\n', 'a\nShip the parcel to Berlin tomorrow.\nThe invoice was returned on time.\nz\n', 'a\nThe invoice was paid on Monday.\nz\n'),
      block,
      80,
    );
    expect([kinds(e.base), kinds(e.ours), kinds(e.theirs)]).toEqual([[undefined], ['added', 'changed'], ['changed']]);
    expect([marked(e.base), marked(e.ours), marked(e.theirs)]).toEqual([
      ['The invoice was [paid] on time.'],
      ['Ship the parcel to Berlin tomorrow.', 'The invoice was [returned] on time.'],
      ['The invoice was paid on [Monday].'],
    ]);
  });

  it('compares no marker line of a base made from several ancestors', () => {
    const base = 'a\n<<<<<<<<< Temporary merge branch 1\nvalue = 10\n=========\nvalue = 20\n>>>>>>>>> Temporary merge branch 2\nz\n';
    const block: MergeBlock = { base: { line: 2, count: 5 }, ours: { line: 2, count: 3 }, theirs: { line: 2, count: 1 } };
    const e = sourceExcerpt(source(base, 'a\n<<<<<<<<< mine\nvalue = 30\n==========\nz\n', 'a\nvalue = 20\nz\n'), block, 80, true);
    expect([kinds(e.ours), kinds(e.theirs)]).toEqual([['added', 'changed', 'added'], ['same']]);
    expect(marked(e.base)).toEqual([
      '<<<<<<<<< Temporary merge branch 1',
      'value = [10]',
      '=========',
      'value = 20',
      '>>>>>>>>> Temporary merge branch 2',
    ]);
  });
});
