// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { GAP_PAIRS_MAX, isConflictMarker, lineSimilarity, pairLines, SCAN_CHARS_AFTER_BUDGET, SIMILAR_EDITS_MAX } from './linePairs';

/** Each side line as its kind and, when it has one, its base line's index: "same 0", "changed 2", "added". */
function sketch(side: string[], base: string[], made = false): string[] {
  const { partner, kinds } = pairLines(side, base, made ? isConflictMarker : undefined);
  return kinds.map((kind, k) => (kind === 'added' ? kind : `${kind} ${partner[k]}`));
}

describe('pairing the lines of a side of a block with the base', () => {
  it.each([
    [
      'an inserted line stays alone, and the line after it meets its base line',
      ['The invoice was paid on time.', 'Total: 120 EUR'],
      ['Ship the parcel to Berlin tomorrow.', 'The invoice was paid on time.', 'Total: 120 EUR'],
      ['added', 'same 0', 'same 1'],
    ],
    [
      'an inserted line before a changed one: the changed line meets its base line, not the line at its place',
      ['The invoice was paid on time.'],
      ['Ship the parcel to Berlin tomorrow.', 'The invoice was returned on time.'],
      ['added', 'changed 0'],
    ],
    ['a changed word', ['let total = price * count;'], ['let total = price * amount;'], ['changed 0']],
    [
      'a moved line: the lines it passed stay the same, it stands alone where it went',
      ['alpha = 1', 'beta = 2', 'gamma = 3', 'delta = 4'],
      ['beta = 2', 'gamma = 3', 'delta = 4', 'alpha = 1'],
      ['same 1', 'same 2', 'same 3', 'added'],
    ],
    [
      'a removed line: the lines after it meet theirs',
      ['first line here', 'second line here', 'third line here'],
      ['first line here', 'third line HERE'],
      ['same 0', 'changed 2'],
    ],
    [
      'of two lines alike to one base line, the more alike one meets it',
      ['color: dark blue;'],
      ['colour: red;', 'color: dark blue!;'],
      ['added', 'changed 0'],
    ],
    ['of two lines as alike, the first', ['size 1'], ['size 2', 'size 3'], ['changed 0', 'added']],
    ['lines too unlike to be paired', ['x = 1'], ['return buildReport(items)'], ['added']],
    ['a short line inside a long one is not alike', ['}'], ['  });'], ['added']],
    ['an empty line meets an empty line', ['a', '', 'b'], ['A', '', 'c'], ['added', 'same 1', 'added']],
    ['a side without lines', ['a'], [], []],
    ['a base without lines', [], ['a', 'b'], ['added', 'added']],
  ] as const)('%s', (_name, base, side, shown) => {
    expect(sketch([...side], [...base])).toEqual(shown);
  });

  // A base made from several common ancestors holds their conflict with git's inner markers.
  const made = [
    'header',
    '<<<<<<<<< Temporary merge branch 1',
    'value = 10',
    '||||||||| merged common ancestors',
    'value = 1',
    '=========',
    'value = 20',
    '>>>>>>>>> Temporary merge branch 2',
    'footer',
  ];

  it.each([
    ['a changed line meets a line between the markers', ['header', 'value = 30', 'footer'], ['same 0', 'changed 2', 'same 8']],
    ['a line like a marker is never paired with one', ['header', '==========', '>>>>>>>>> Temporary merge branch 3', 'footer'], ['same 0', 'added', 'added', 'same 8']],
    ['even one equal to a marker', ['=========', 'footer'], ['added', 'same 8']],
  ] as const)('of a made base: %s', (_name, side, shown) => {
    expect(sketch([...side], made, true)).toEqual(shown);
  });

  it('pairs a line equal to a marker of a base that was not made', () => {
    expect(sketch(['=========', 'b'], ['=========', 'a'])).toEqual(['same 0', 'added']);
  });

  it('pairs a long run of changed lines in order, looking a few lines ahead past inserted ones', () => {
    // Every line of 120 changed, and two lines inserted at the 50th: more pairs than are weighed all against all.
    const base = Array.from({ length: 120 }, (_, k) => `entry ${k}: value ${k * 3}`);
    const side = base.map((l) => `${l} units`);
    side.splice(50, 0, '# a comment the side wrote', '# and a second one');
    expect(base.length * side.length).toBeGreaterThan(GAP_PAIRS_MAX);
    const shown = sketch(side, base);
    expect(shown.slice(48, 54)).toEqual(['changed 48', 'changed 49', 'added', 'added', 'changed 50', 'changed 51']);
    expect(shown.at(-1)).toBe('changed 119');
  });

  it('pairs the equal lines of a block of thousands whose other lines all differ', () => {
    const base = Array.from({ length: 3000 }, (_, k) => (k % 10 === 0 ? `kept ${k}` : `old text of row ${k}`));
    const side = base.map((l, k) => (l.startsWith('kept') ? l : `zq${(k * 7919) % 10007}#${k * k}-${k}`));
    const { kinds, partner } = pairLines(side, base);
    expect(kinds.filter((k) => k === 'same')).toHaveLength(300);
    expect(partner[2990]).toBe(2990);
  });
});

describe('how alike two lines are', () => {
  it.each([
    ['equal', 'abc', 'abc', 1],
    ['one word changed', 'The invoice was paid on time.', 'The invoice was returned on time.', (29 - 4 + 1) / 33],
    ['exactly half in common', 'abcd', 'abxy', 0.5],
    ['less than half', 'abcd', 'axyz', 0],
    ['common letters out of place count as far as they keep their order', 'abcdef', 'fedcba', 0],
    ['a line less than half as long', 'ab', 'abcde', 0],
    ['both empty', '', '', 1],
    ['one empty', '', 'a', 0],
  ] as const)('%s', (_name, a, b, share) => {
    expect(lineSimilarity(a, b)).toBeCloseTo(share, 6);
    expect(lineSimilarity(b, a)).toBeCloseTo(share, 6);
  });

  it('judges by the common start and end a long pair whose middles differ past the bounded search', () => {
    const middle = (seed: number) => Array.from({ length: 600 }, (_, k) => String.fromCharCode(97 + (((k + 1) * seed) % 26))).join('');
    const start = 'S'.repeat(1000);
    const end = 'E'.repeat(1000);
    // The middles differ in more than the search's bound of edits; the common start and end hold most of the line.
    expect(600).toBeGreaterThan(SIMILAR_EDITS_MAX);
    expect(lineSimilarity(`${start}${middle(7)}${end}`, `${start}${middle(11)}${end}`)).toBeCloseTo(2000 / 2600, 6);
    // With the middle the larger part, too unlike to tell: not alike.
    expect(lineSimilarity(`s${middle(7)}${middle(5)}e`, `s${middle(11)}${middle(3)}e`)).toBe(0);
  });

  it('stops weighing characters when the block\'s steps run out, and judges by the common start and end', () => {
    expect(lineSimilarity('let total = price * count;', 'let total = price * amount;', { left: 0, scan: Infinity })).toBeCloseTo(25 / 27, 6);
    expect(lineSimilarity('The invoice was paid on time.', 'The invoice was returned on time.', { left: 0, scan: Infinity })).toBeCloseTo((16 + 10) / 33, 6);
  });

  it('looks only so far for the common start and end of long lines once the block\'s characters to compare are spent', () => {
    const long = 'x'.repeat(3 * SCAN_CHARS_AFTER_BUDGET);
    expect(lineSimilarity(`${long}1`, `${long}2`, { left: 0, scan: 1 })).toBeCloseTo(long.length / (long.length + 1), 6);
    expect(lineSimilarity(`${long}1`, `${long}2`, { left: 0, scan: 0 })).toBe(0);
    expect(lineSimilarity('abcd1', 'abcd2', { left: 0, scan: 0 })).toBeCloseTo(4 / 5, 6);
  });
});

describe('conflict marker lines', () => {
  it.each([
    ['<<<<<<< ours', true],
    ['<<<<<<<<< Temporary merge branch 1', true],
    ['|||||||||', true],
    ['||||||| merged common ancestors', true],
    ['=========', true],
    ['>>>>>>>>> Temporary merge branch 2', true],
    ['======', false],
    ['=======x', false],
    [' <<<<<<< ours', false],
    ['<<<<<<=', false],
    ['a = b', false],
  ] as const)('%s', (line, marker) => {
    expect(isConflictMarker(line)).toBe(marker);
  });
});
