import { describe, expect, it } from 'vitest';
import { blockPieces, guessHeights, paneChunks } from './paneChunks';

const pieces = (text: string, lines: number, chars: number) => {
  const c = paneChunks(text, lines, chars);
  return Array.from({ length: c.count }, (_, i) => text.slice(c.starts[i], c.starts[i + 1]));
};

describe('pane pieces', () => {
  it.each([
    ['empty', '', 3, 100, []],
    ['whole lines, a few to a piece', 'a\nb\nc\nd\n', 3, 100, ['a\nb\nc\n', 'd\n']],
    ['a last line without its end', 'a\nb', 3, 100, ['a\nb']],
    ['empty lines count', '\n\n\n\n', 2, 100, ['\n\n', '\n\n']],
    ['a piece ends before a line that would not fit', 'aa\nbbbbbbb\n', 3, 5, ['aa\n', 'bbbbb', 'bb\n']],
    ['a long line is cut into pieces', 'x'.repeat(12), 3, 5, ['xxxxx', 'xxxxx', 'xx']],
    ['never between the halves of a pair', 'abcd\u{1F600}z', 3, 5, ['abcd', '\u{1F600}z']],
    ['a pair wider than a piece stays whole', '\u{1F600}a', 3, 1, ['\u{1F600}', 'a']],
  ])('%s', (_name, text, lines, chars, expected) => {
    expect(pieces(text, lines, chars)).toEqual(expected);
  });

  it('begins a piece at the line a pane opens at, and knows the line each piece begins in', () => {
    const c = paneChunks('a\nb\nc\nd\ne\nf\ng\n', 3, 100, 4);
    expect(Array.from({ length: c.count }, (_, i) => 'a\nb\nc\nd\ne\nf\ng\n'.slice(c.starts[i], c.starts[i + 1]))).toEqual(['a\nb\nc\n', 'd\n', 'e\nf\ng\n']);
    expect(Array.from(c.firstLines)).toEqual([0, 3, 4]);
    const b = blockPieces([{ kind: 'head', text: 'Lines 10–16' }, { kind: 'text', text: 'a\nb\nc\nd\ne\nf\ng\n', firstLine: 10 }], 3, 100, 14);
    expect([Array.from(b.firstLine), b.openPiece]).toEqual([[0, 10, 13, 14], 3]);
  });

  it('covers a long text exactly, and draws none of it twice', () => {
    const text = Array.from({ length: 100_000 }, (_, i) => `2026-12-05 12:42 INFO worker-3 handled request ${i} in 77 ms\n`).join('');
    const c = paneChunks(text);
    expect(c.starts[0]).toBe(0);
    expect(c.starts[c.count]).toBe(text.length);
    expect(c.count).toBe(2500);
    expect(pieces(text, 40, 8000).join('')).toBe(text);
  });

  it('guesses a wrapped line as several rows and an empty line as one', () => {
    // Rows of 4 characters: "abcdefghij\n" takes 3 rows, "\n" one, "ab\n" one.
    const c = paneChunks('abcdefghij\n\nab\n', 2, 100);
    expect(Array.from(guessHeights(c, 4, 10))).toEqual([40, 10]);
  });
});

describe('pane blocks', () => {
  it.each([
    ['a text alone is cut as before', [{ kind: 'text', text: 'a\nb\nc\n' }], [[0, 'a\nb\n'], [0, 'c\n']]],
    [
      'a line of the pane\'s own is one piece, however long',
      [
        { kind: 'note', text: 'x'.repeat(20) },
        { kind: 'head', text: 'Lines 4–6' },
        { kind: 'text', text: 'd\ne\nf\n' },
      ],
      [[0, 'x'.repeat(20)], [1, 'Lines 4–6'], [2, 'd\ne\n'], [2, 'f\n']],
    ],
    ['an empty text has no piece', [{ kind: 'head', text: 'h' }, { kind: 'text', text: '' }], [[0, 'h']]],
  ] as const)('%s', (_name, blocks, expected) => {
    const p = blockPieces(blocks, 2, 100);
    const got = Array.from({ length: p.count }, (_, i) => [p.block[i], blocks[p.block[i]!]!.text.slice(p.from[i], p.to[i])]);
    expect(got).toEqual(expected);
  });

  it('guesses a line of the pane\'s own as the rows it wraps into', () => {
    const p = blockPieces([{ kind: 'note', text: 'abcdefghij' }, { kind: 'text', text: 'ab\n' }], 2, 100);
    expect(Array.from(guessHeights(p, 4, 10))).toEqual([30, 10]);
  });
});
