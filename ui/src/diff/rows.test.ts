// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DiffLine, DiffTextLine } from '../bridge/records';
import {
  buildAnnotatedRows,
  buildLineDiffRows,
  changedSpan,
  lineDiffPieces,
  linePieces,
  lengthGoingOn,
  partRuns,
  lineNumberDigits,
  replacePieces,
  shownText,
  type LineDiffRow,
} from './rows';
import { insertedAndChangedLog } from '../test/bigTextRecords';

const eq = (value: string, o: number, n: number): DiffTextLine => ({ tag: 'equal', old_lineno: o, new_lineno: n, value });
const del = (value: string, o: number): DiffTextLine => ({ tag: 'delete', old_lineno: o, new_lineno: null, value });
const ins = (value: string, n: number): DiffTextLine => ({ tag: 'insert', old_lineno: null, new_lineno: n, value });
const skip = (count: number, o: number, n: number): DiffLine => ({ tag: 'skip', old_lineno: o, new_lineno: n, value: '', count });
/** A row carrying the part of a long line that begins `offset` bytes into it. */
const part = (line: DiffTextLine, length: number, offset?: number): DiffTextLine => ({ ...line, line_length: length, ...(offset ? { line_offset: offset } : {}) });
const equals = (count: number, from = 1) => Array.from({ length: count }, (_, k) => eq(`l${from + k}\n`, from + k, from + k));

/** A compact picture of rows: "=l1" for a line, "~2" for a fold of 2, "-A2|B1" for a paired line. */
function sketch(rows: LineDiffRow[]): string[] {
  return rows.map((r) => {
    if (r.type === 'collapsed') {
      return `~${r.count}`;
    }
    const sign = r.line.tag === 'equal' ? '=' : r.line.tag === 'insert' ? '+' : '-';
    return sign + r.line.value.trim() + (r.pair ? `|${r.pair.value.trim()}` : '');
  });
}

describe('changedSpan', () => {
  it.each([
    ['equal texts', 'abc\n', 'abc\n', null],
    ['one changed character', 'abc\n', 'abd\n', [2, 3]],
    ['an insertion inside gives no span on the shorter side', 'ab\n', 'aXb\n', null],
    ['the longer side of an insertion', 'aXb\n', 'ab\n', [1, 2]],
    ['only the line ending differs (CR LF against LF)', 'ab\n', 'ab\r\n', null],
    ['the other side of the line ending', 'ab\r\n', 'ab\n', [2, 3]],
    ['a last line that gained an ending', 'ab\n', 'ab', [2, 3]],
    ['suffix never overlaps the prefix', 'aaa', 'aa', [2, 3]],
    ['wholly different', 'xyz', 'abc', [0, 3]],
    ['empty against text', '', 'abc', null],
    ['a changed emoji stays whole', 'x\u{1F600}y', 'x\u{1F601}y', [1, 3]],
  ] as const)('%s', (_name, a, b, expected) => {
    const span = changedSpan(a, b);
    expect(span ? [span.start, span.end] : null).toEqual(expected);
  });
});

describe('buildLineDiffRows', () => {
  it('folds a run of exactly 8 unchanged lines to 3, a fold of 2 and 3', () => {
    const rows = buildLineDiffRows([del('x\n', 1), ...equals(8, 2), ins('y\n', 10)]);
    expect(sketch(rows)).toEqual(['-x', '=l2', '=l3', '=l4', '~2', '=l7', '=l8', '=l9', '+y']);
  });

  it('keeps a run of 7 whole', () => {
    const rows = buildLineDiffRows([del('x\n', 1), ...equals(7, 2)]);
    expect(rows).toHaveLength(8);
    expect(rows.some((r) => r.type === 'collapsed')).toBe(false);
  });

  it('folds a file of 100 unchanged lines at both ends by the same rule', () => {
    expect(sketch(buildLineDiffRows(equals(100)))).toEqual(['=l1', '=l2', '=l3', '~94', '=l98', '=l99', '=l100']);
  });

  it('pairs only the lines at the seam of a delete-then-insert block', () => {
    const lines = [del('A1\n', 1), del('A2\n', 2), ins('B1\n', 1), ins('B2\n', 2)];
    expect(sketch(buildLineDiffRows(lines))).toEqual(['-A1', '-A2|B1', '+B1|A2', '+B2']);
  });

  it('forms no pair across an unchanged line', () => {
    const lines = [del('A\n', 1), eq('same\n', 2, 1), ins('B\n', 2)];
    expect(sketch(buildLineDiffRows(lines))).toEqual(['-A', '=same', '+B']);
  });

  it('handles an empty list', () => {
    expect(buildLineDiffRows([])).toEqual([]);
  });

  it("gives each skip row of a big text's record a fold row of its count", () => {
    expect(sketch(buildLineDiffRows(insertedAndChangedLog().diff!.lines))).toEqual([
      '~2', '=00000003 alpha', '=00000004 alpha', '=00000005 alpha', '+ADDED',
      '=00000006 alpha', '=00000007 alpha', '=00000008 alpha', '~488',
      '=00000497 alpha', '=00000498 alpha', '=00000499 alpha',
      '-00000500 alpha|00000500 CHANGED', '+00000500 CHANGED|00000500 alpha',
      '=00000501 alpha', '=00000502 alpha', '=00000503 alpha', '~497',
    ]);
  });

  it('forms no pair across a skip row', () => {
    expect(sketch(buildLineDiffRows([del('A\n', 1), skip(5, 2, 1), ins('B\n', 6)]))).toEqual(['-A', '~5', '+B']);
  });

  it("in a cut record alternates each block's old and new lines, each with its partner", () => {
    const lines = [del('A1\n', 1), del('A2\n', 2), del('A3\n', 3), ins('B1\n', 1), ins('B2\n', 2), eq('s\n', 4, 3), del('C\n', 5), skip(3, 6, 4), ins('D1\n', 7), ins('D2\n', 8)];
    expect(sketch(buildLineDiffRows(lines, { pairBlocks: true }))).toEqual([
      '-A1|B1', '+B1|A1', '-A2|B2', '+B2|A2', '-A3', '=s', '-C', '~3', '+D1', '+D2',
    ]);
  });

  it('pairs in order the lines of a block that carries parts of long lines, as their parts were cut', () => {
    const lines = [part(del('A1\n', 1), 9000, 4000), del('A2\n', 2), part(ins('B1\n', 1), 9000, 4000), ins('B2\n', 2), eq('s\n', 3, 3), del('C1\n', 4), del('C2\n', 5), ins('E\n', 4)];
    expect(sketch(buildLineDiffRows(lines))).toEqual(['-A1|B1', '+B1|A1', '-A2|B2', '+B2|A2', '=s', '-C1', '-C2|E', '+E|C2']);
  });
});

describe('lineDiffPieces', () => {
  it.each([
    ['an inserted character: no highlight on the old line', del('ab\n', 1), ins('aXb\n', 1), ['ab\n', '', '']],
    ['an inserted character: X highlighted on the new line', ins('aXb\n', 1), del('ab\n', 1), ['a', 'X', 'b\n']],
    ['an unpaired line shows whole', ins('abc\n', 1), null, ['abc\n', '', '']],
    ['an equal line shows whole', eq('abc\n', 1, 1), null, ['abc\n', '', '']],
    ['parts from the same place in their lines', part(del('xxAyy', 1), 90, 40), part(ins('xxByy', 1), 90, 40), ['xx', 'A', 'yy']],
    ['parts from different places are not compared', part(del('xxAyy', 1), 90, 40), part(ins('xxByy', 1), 90, 30), ['xxAyy', '', '']],
  ] as const)('%s', (_name, line, pair, [before, changed, after]) => {
    expect(lineDiffPieces(line, pair)).toEqual({ before, changed, after });
  });
});

describe('partRuns', () => {
  // Parts cut from the same place of their lines, at the same length.
  it.each([
    ['an insertion: the old part\'s end, past the new one\'s, is not a removal', 'abcdefgh', 'abXYcdef', false, true, ['ab', '+XY', 'cdef', '~-gh']],
    ['a removal: the new part\'s end is not an insertion', 'abXYcdef', 'abcdefgh', true, false, ['ab', '-XY', 'cdef', '~+gh']],
    ['parts that reach their lines\' ends keep a removal at the end', 'abcdefgh', 'abcdef', false, false, ['abcdef', '-gh']],
    ['a change at the end stays a change', 'abcdefgh', 'abcdefXY', true, true, ['abcdef', '-gh', '+XY']],
  ] as const)('%s', (_name, oldText, newText, oldGoesOn, newGoesOn, runs) => {
    const sketch = partRuns(oldText, newText, oldGoesOn, newGoesOn)!.map((r) =>
      r.kind === 'same' ? r.text : r.kind === 'ins' ? `+${r.text}` : r.kind === 'del' ? `-${r.text}` : r.kind === 'oldTail' ? `~-${r.text}` : `~+${r.text}`,
    );
    expect(sketch).toEqual(runs);
  });

  it('highlights an insertion into parts of long lines on the new row alone', () => {
    const old = part(del('abcdefgh', 1), 100, 40);
    const added = part(ins('abXYcdef', 1), 102, 40);
    expect(linePieces({ line: old, pair: added })).toEqual([{ text: 'abcdefgh', changed: false }]);
    expect(linePieces({ line: added, pair: old })).toEqual([
      { text: 'ab', changed: false },
      { text: 'XY', changed: true },
      { text: 'cdef', changed: false },
    ]);
  });
});

describe('buildAnnotatedRows', () => {
  it('shows every line with the number of its side', () => {
    const rows = buildAnnotatedRows([eq('a\n', 1, 1), del('b\n', 2), eq('c\n', 3, 2), ins('d\n', 3), { tag: 'equal', old_lineno: 4, new_lineno: null, value: 'e' }]);
    expect(rows).toEqual([
      { type: 'equal', text: 'a\n', lineno: 1 },
      { type: 'delete', text: 'b\n', lineno: 2 },
      { type: 'equal', text: 'c\n', lineno: 2 },
      { type: 'insert', text: 'd\n', lineno: 3 },
      { type: 'equal', text: 'e', lineno: 4 },
    ]);
  });

  it('joins only the seam of a two-by-two block, numbered as the inserted line', () => {
    const rows = buildAnnotatedRows([del('A1\n', 1), del('A2\n', 2), ins('B1\n', 5), ins('B2\n', 6)]);
    expect(rows).toEqual([
      { type: 'delete', text: 'A1\n', lineno: 1 },
      { type: 'replace', deleted: 'A2\n', inserted: 'B1\n', lineno: 5 },
      { type: 'insert', text: 'B2\n', lineno: 6 },
    ]);
  });

  it('never folds: 100 unchanged lines give 100 rows', () => {
    expect(buildAnnotatedRows(equals(100))).toHaveLength(100);
  });

  it('folds only the skip rows of a big text, and makes no replace row across one', () => {
    expect(buildAnnotatedRows([eq('a\n', 1, 1), skip(40, 2, 2), del('A\n', 42), skip(3, 43, 42), ins('B\n', 45)])).toEqual([
      { type: 'equal', text: 'a\n', lineno: 1 },
      { type: 'skip', count: 40, lineno: null },
      { type: 'delete', text: 'A\n', lineno: 42 },
      { type: 'skip', count: 3, lineno: null },
      { type: 'insert', text: 'B\n', lineno: 45 },
    ]);
  });

  it("in a cut record pairs each block's old and new lines in order as replace rows", () => {
    const rows = buildAnnotatedRows([del('A1\n', 1), del('A2\n', 2), del('A3\n', 3), ins('B1\n', 1), ins('B2\n', 2), skip(3, 4, 3), ins('D\n', 6)], { pairBlocks: true });
    expect(rows).toEqual([
      { type: 'replace', deleted: 'A1\n', inserted: 'B1\n', lineno: 1 },
      { type: 'replace', deleted: 'A2\n', inserted: 'B2\n', lineno: 2 },
      { type: 'delete', text: 'A3\n', lineno: 3 },
      { type: 'skip', count: 3, lineno: null },
      { type: 'insert', text: 'D\n', lineno: 6 },
    ]);
  });

  it('keeps the whole length of a shortened line on its row', () => {
    const long = (line: DiffTextLine): DiffTextLine => ({ ...line, line_length: 5_000_001 });
    const rows = buildAnnotatedRows([long(del('x'.repeat(20), 1)), long(ins('x'.repeat(20), 1)), long(eq('y'.repeat(20), 2, 2))]);
    expect(rows).toEqual([
      { type: 'replace', deleted: 'x'.repeat(20), inserted: 'x'.repeat(20), lineno: 1, deletedLength: 5_000_001, insertedLength: 5_000_001 },
      { type: 'equal', text: 'y'.repeat(20), lineno: 2, length: 5_000_001 },
    ]);
  });

  it('pairs in order the lines of a block that carries parts, with where each part begins and whether its line goes on', () => {
    const rows = buildAnnotatedRows([part(del('xAy', 1), 9000, 4000), del('A2\n', 2), part(ins('xBy', 1), 9001, 4000), ins('B2\n', 2)]);
    expect(rows).toEqual([
      { type: 'replace', deleted: 'xAy', inserted: 'xBy', lineno: 1, deletedLength: 9000, insertedLength: 9001, deletedOffset: 4000, insertedOffset: 4000 },
      { type: 'replace', deleted: 'A2\n', inserted: 'B2\n', lineno: 2 },
    ]);
  });

  it('makes no replace row across an unchanged line', () => {
    const rows = buildAnnotatedRows([del('A\n', 1), eq('s\n', 2, 1), ins('B\n', 2)]);
    expect(rows.map((r) => r.type)).toEqual(['delete', 'equal', 'insert']);
  });
});

describe('lengthGoingOn', () => {
  it.each([
    ['a whole line', eq('abc\n', 1, 1), undefined],
    ['a first part that stops short', part(eq('abc', 1, 1), 100), 100],
    ['a part that stops short', part(eq('abc', 1, 1), 100, 50), 100],
    ['a part that reaches the end of its line', part(eq('abc\n', 1, 1), 100, 96), undefined],
    ['a short line carried whole beside its long partner', part(eq('abc\n', 1, 1), 4), undefined],
    ['characters of two and four bytes counted as such', part(eq('é\u{1F600}\n', 1, 1), 17, 10), undefined],
    ['and one byte more left over', part(eq('é\u{1F600}\n', 1, 1), 18, 10), 18],
  ] as const)('%s', (_name, line, length) => {
    expect(lengthGoingOn(line)).toBe(length);
  });
});

describe('lineNumberDigits', () => {
  it.each([
    ['no rows', [], 1],
    ['numbers of either side', [del('a\n', 99), ins('b\n', 100)], 3],
    ['a trailing skip row stands for lines up to its end', [eq('a\n', 1, 1), skip(999_999, 2, 2)], 7],
  ] as const)('%s', (_name, lines, digits) => {
    expect(lineNumberDigits(lines)).toBe(digits);
  });
});

describe('replacePieces', () => {
  it.each([
    ['abc against abd splits around the changed character', 'abc\n', 'abd\n', { kind: 'split', prefix: 'ab', deleted: 'c', inserted: 'd', suffix: '\n' }],
    ['an insertion inside the line shows both lines whole', 'ab\n', 'aXb\n', { kind: 'whole', deleted: 'ab\n', inserted: 'aXb\n' }],
    ['a removal inside the line shows both whole', 'aXb\n', 'ab\n', { kind: 'whole', deleted: 'aXb\n', inserted: 'ab\n' }],
    ['only the ending differs', 'ab\r\n', 'ab\n', { kind: 'whole', deleted: 'ab\r\n', inserted: 'ab\n' }],
    ['equal texts', 'x\n', 'x\n', { kind: 'whole', deleted: 'x\n', inserted: 'x\n' }],
    ['repeated characters keep prefix and suffix apart', 'aXa', 'aYYa', { kind: 'split', prefix: 'a', deleted: 'X', inserted: 'YY', suffix: 'a' }],
  ] as const)('%s', (_name, d, i, expected) => {
    expect(replacePieces(d, i)).toEqual(expected);
  });
});

it.each([
  ['', ' '],
  ['\n', ' '],
  ['\r\n', ' '],
  ['ab\r\n', 'ab'],
  ['ab\n', 'ab'],
  ['a\rb', 'a\rb'],
  ['last', 'last'],
])('shows %j as %j', (text, shown) => {
  expect(shownText(text)).toBe(shown);
});
