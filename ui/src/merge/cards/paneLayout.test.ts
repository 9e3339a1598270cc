import { describe, expect, it } from 'vitest';
import type { MergeFilePreview, MergeRegion } from '../../bridge/records';
import { lineCount, paneLines, regionLines, type PaneLine } from './paneLayout';
import { mergeFile } from '../../test/fixtures';

const lines = (first: number, n: number, word: string) =>
  Array.from({ length: n }, (_, i) => `${first + i} ${word}\n`).join('');

/** A part whose three sides start at the given lines and hold the given numbers of lines. */
function region(base: [number, number], ours: [number, number], theirs: [number, number]): MergeRegion {
  return {
    base: { line: base[0], text: lines(base[0], base[1], 'base') },
    ours: { line: ours[0], text: lines(ours[0], ours[1], 'ours') },
    theirs: { line: theirs[0], text: lines(theirs[0], theirs[1], 'theirs') },
  };
}

const head = (first: number, last: number): PaneLine => ({ kind: 'head', note: { key: 'merge.regionLines', values: { first, last } } });
const gap = (n: number): PaneLine => ({ kind: 'note', note: { key: 'merge.linesWithoutConflicts', values: { n } } });
const text = (first: number, n: number, word: string): PaneLine => ({ kind: 'text', text: lines(first, n, word), firstLine: first });

describe('line count', () => {
  it.each([
    ['empty', '', 0],
    ['one line', 'a\n', 1],
    ['a last line without its end', 'a\nb', 2],
    ['empty lines', '\n\n', 2],
    ['CR LF ends', 'a\r\nb\r\n', 2],
  ])('%s', (_name, t, n) => {
    expect(lineCount(t)).toBe(n);
  });
});

describe('conflicting parts of one side', () => {
  // A 40,000-line log changed on both sides at 10 %, 50 % and 90 %: each part is a changed
  // line with three lines around it; the target added two lines above the second part.
  const log = [region([3998, 7], [3998, 7], [3998, 7]), region([19998, 7], [20000, 7], [19998, 7]), region([35998, 7], [36000, 7], [35998, 7])];

  it.each<[string, 'base' | 'ours' | 'theirs', number, PaneLine[]]>([
    [
      'the base: its lines before, between and after the parts are counted',
      'base',
      40_000,
      [gap(3997), head(3998, 4004), text(3998, 7, 'base'), gap(15993), head(19998, 20004), text(19998, 7, 'base'), gap(15993), head(35998, 36004), text(35998, 7, 'base'), gap(3996)],
    ],
    [
      'the target, by its own line numbers',
      'ours',
      40_002,
      [gap(3997), head(3998, 4004), text(3998, 7, 'ours'), gap(15995), head(20000, 20006), text(20000, 7, 'ours'), gap(15993), head(36000, 36006), text(36000, 7, 'ours'), gap(3996)],
    ],
  ])('%s', (_name, pane, total, expected) => {
    expect(regionLines(log, 0, total, pane)).toEqual(expected);
  });

  it.each<[string, MergeRegion[], number, number, PaneLine[]]>([
    ['a part from the first line to the last has no notes', [region([1, 3], [1, 3], [1, 3])], 0, 3, [head(1, 3), text(1, 3, 'ours')]],
    [
      'parts left out are named after the last part, with the lines that hold them',
      [region([10, 7], [10, 7], [10, 7])],
      250,
      1000,
      [gap(9), head(10, 16), text(10, 7, 'ours'), { kind: 'note', note: { key: 'merge.regionsLeftOut', values: { n: 250, first: 17, last: 1000 } } }],
    ],
    [
      'with no part carried, every line holds the parts left out',
      [],
      3,
      500,
      [{ kind: 'note', note: { key: 'merge.regionsLeftOut', values: { n: 3, first: 1, last: 500 } } }],
    ],
    [
      'parts left out where the side has no lines after the last part',
      [region([1, 2], [1, 2], [1, 2])],
      4,
      2,
      [head(1, 2), text(1, 2, 'ours'), { kind: 'note', note: { key: 'merge.regionsLeftOutAtEnd', values: { n: 4 } } }],
    ],
    [
      'a side without lines in a part names where they would be',
      [region([5, 2], [7, 0], [5, 2])],
      0,
      10,
      [gap(6), { kind: 'head', note: { key: 'merge.regionNoLines', values: { line: 7 } } }, gap(4)],
    ],
    [
      'parts that touch have no note between them',
      [region([1, 2], [1, 2], [1, 2]), region([3, 2], [3, 2], [3, 2])],
      0,
      4,
      [head(1, 2), text(1, 2, 'ours'), head(3, 4), text(3, 2, 'ours')],
    ],
  ])('%s', (_name, regions, leftOut, total, expected) => {
    expect(regionLines(regions, leftOut, total, 'ours')).toEqual(expected);
  });

  it('accounts for every line of a side of thousands of parts', () => {
    const many = Array.from({ length: 5000 }, (_, i) => region([i * 20 + 1, 7], [i * 20 + 1, 7], [i * 20 + 1, 7]));
    const out = regionLines(many, 0, 100_000, 'theirs');
    expect(out.filter((l) => l.kind === 'head')).toHaveLength(5000);
    const counted = out.reduce(
      (n, l) => n + (l.kind === 'text' ? lineCount(l.text) : l.note.key === 'merge.linesWithoutConflicts' ? Number(l.note.values!.n) : 0),
      0,
    );
    expect(counted).toBe(100_000);
  });
});

function conflict(sides: Partial<MergeFilePreview>): MergeFilePreview {
  return mergeFile('a.log', 'Conflict', sides);
}

describe('what a pane draws', () => {
  const cut = conflict({ baseSize: 5, oursSize: 3 * 1024 * 1024, theirsSize: 2 * 1024 * 1024, mergedContent: null });

  it.each<[string, MergeFilePreview, 'base' | 'ours' | 'theirs', PaneLine[] | null]>([
    ['a whole side: its text alone', conflict({}), 'ours', [{ kind: 'text', text: 'ours\n', firstLine: 1 }]],
    [
      'the first part of a cut side: its text, then how much follows',
      cut,
      'ours',
      [{ kind: 'text', text: 'ours\n', firstLine: 1 }, { kind: 'note', note: { key: 'merge.restNotShown', values: { size: '3.00 MiB' } } }],
    ],
    ['a cut side that came whole: no note', cut, 'base', [{ kind: 'text', text: 'base\n', firstLine: 1 }]],
    ['a side without text: nothing to draw', conflict({ theirsContent: null, theirsContentBase64: 'AA==' }), 'theirs', null],
    [
      'a cut side shown by its conflicting parts',
      conflict({
        baseContent: null,
        oursContent: null,
        theirsContent: null,
        baseSize: 2e6,
        oursSize: 2e6,
        theirsSize: 2e6,
        regions: [region([4, 1], [4, 1], [4, 1])],
        regionsLeftOut: 0,
        lineCounts: { base: 9, ours: 9, theirs: 9 },
      }),
      'theirs',
      [gap(3), head(4, 4), text(4, 1, 'theirs'), gap(5)],
    ],
  ])('%s', (_name, file, pane, expected) => {
    expect(paneLines(file, pane)).toEqual(expected);
  });
});
