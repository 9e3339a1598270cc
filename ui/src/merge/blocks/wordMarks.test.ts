// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { WORD_MAX_CHARS, wordSpans } from './wordMarks';

/** The text with "[…]" around each span. */
function sketch(text: string, changed: [number, number][], removedAt: number[] = []): string {
  let out = '';
  let at = 0;
  for (const { start, end } of wordSpans(text, changed.map(([start, end]) => ({ start, end })), removedAt)) {
    out += `${text.slice(at, start)}[${text.slice(start, end)}]`;
    at = end;
  }
  return out + text.slice(at);
}

describe('spans widened to words', () => {
  it.each([
    ['letters inside a word', 'was returned on', [[6, 10]], [], 'was [returned] on'],
    ['a whole word stays as it is', 'was returned on', [[4, 12]], [], 'was [returned] on'],
    ['a change from a word\'s end into the next gap', 'size 10px wide', [[7, 10]], [], 'size [10px ]wide'],
    ['punctuation alone', 'a, b; c', [[4, 5]], [], 'a, b[;] c'],
    ['a removal inside a word', 'colr: red', [], [3], '[colr]: red'],
    ['a removal at a word\'s edge', 'color red', [], [5], 'color red'],
    ['a removal at the start or end of the text', 'color', [], [0, 5], 'color'],
    ['two spans in one word become one', 'abcdefgh ij', [[1, 2], [5, 6]], [], '[abcdefgh] ij'],
    ['words apart by white space only are one span', 'one two  three four', [[5, 6], [10, 11]], [], 'one [two  three] four'],
    ['words apart by another word are two', 'one two  three four', [[1, 2], [10, 11]], [], '[one] two  [three] four'],
    ['letters of two code units are letters', 'x 𝒜𝒷𝒸 y', [[4, 6]], [], 'x [𝒜𝒷𝒸] y'],
    ['an emoji is no word', 'go 😀😀 now', [[5, 7]], [], 'go 😀[😀] now'],
    ['kana stand alone', 'すごいです', [[1, 2]], [], 'す[ご]いです'],
  ] as const)('%s', (_name, text, changed, removed, shown) => {
    expect(sketch(text, changed.map(([a, b]) => [a, b]), [...removed])).toBe(shown);
  });

  it('leaves a word longer than the bound with its characters marked', () => {
    const long = 'k'.repeat(WORD_MAX_CHARS);
    expect(sketch(`${long} x`, [[3, 4]])).toBe(`[${long}] x`);
    expect(sketch(`${long}k x`, [[3, 4]])).toBe(`kkk[k]${long.slice(3)} x`);
    expect(sketch(`${long}k x`, [], [3])).toBe(`${long}k x`);
  });
});
