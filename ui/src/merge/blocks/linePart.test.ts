// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { linePart, PART_LEAD_CHARS } from './linePart';

/** A part as text: "[…]" around marked characters, "{n B}" for the bytes before, "…" when the line goes on. */
function sketch(p: ReturnType<typeof linePart>): string {
  return `${p.before > 0 ? `{${p.before} B}` : ''}${p.pieces.map((x) => (x.changed ? `[${x.text}]` : x.text)).join('')}${p.clipped ? '…' : ''}`;
}

const PANE = 40;
const MAX = 60;
const filler = (n: number) => 'abcdefghij'.repeat(Math.ceil(n / 10)).slice(0, n);

describe('the part of a block line shown, and what differs in it', () => {
  it.each([
    ['an unchanged line, unmarked', 'same line', 'same line', 'same line'],
    ['a line without a partner, unmarked', 'only here', null, 'only here'],
    ['a short line, its changed characters marked', 'let x = 2;', 'let x = 1;', 'let x = [2];'],
    ['an insertion, as one run', 'call(a, b, c)', 'call(a, c)', 'call(a, [b, ]c)'],
    ['a removal, nothing to mark in this line', 'call(a)', 'call(a, b)', 'call(a)'],
    ['a line too long for a part, from its start when it differs early', `x${filler(99)}`, `y${filler(99)}`, `[x]${filler(MAX - 1)}…`],
    [
      'a long line whose difference lies past the pane, from a few characters before it',
      `${filler(70)}NEW${filler(30)}`,
      `${filler(70)}${filler(30)}`,
      `{${70 - PART_LEAD_CHARS} B}${filler(70).slice(-PART_LEAD_CHARS)}[NEW]${filler(30)}`,
    ],
    [
      'a long line whose part stops before the line: what the other part has no room for is not a change',
      `${filler(50)}INSERTED${filler(200)}`,
      `${filler(50)}${filler(200)}`,
      `{${50 - PART_LEAD_CHARS} B}${filler(50).slice(-PART_LEAD_CHARS)}[INSERTED]${filler(MAX - PART_LEAD_CHARS - 8)}…`,
    ],
    ['a long line opens at the word its change lies in', `${filler(70)} duration=315ms`, `${filler(70)} duration=200ms`, '{71 B}duration=[315]ms'],
    ['bytes before counted in UTF-8', `${'é'.repeat(45)}1`, `${'é'.repeat(45)}2`, `{${2 * (45 - PART_LEAD_CHARS)} B}${'é'.repeat(PART_LEAD_CHARS)}[1]`],
    ['a part never begins inside a character of two code units', `${'😀'.repeat(30)}1`, `${'😀'.repeat(30)}2`, `{${4 * 26} B}${'😀'.repeat(4)}[1]`],
  ] as const)('%s', (_name, line, reference, shown) => {
    expect(sketch(linePart(line, reference, PANE, MAX))).toBe(shown);
  });

  it('marks the span between the common start and end of two lines too different for the bounded diff', () => {
    const a = Array.from({ length: 300 }, (_, k) => String.fromCharCode(97 + (k % 26))).join('');
    const b = Array.from({ length: 300 }, (_, k) => String.fromCharCode(65 + ((k * 7) % 26))).join('');
    expect(sketch(linePart(`<${a}>`, `<${b}>`, PANE, 1000))).toBe(`<[${a}]>`);
  });
});

describe('marks widened to the words they change', () => {
  it.each([
    ['a word replaced by another is one mark', 'The invoice was returned on time.', 'The invoice was paid on time.', 'The invoice was [returned] on time.'],
    ['the replaced word, in the other line', 'The invoice was paid on time.', 'The invoice was returned on time.', 'The invoice was [paid] on time.'],
    ['a changed number', 'limit = 20', 'limit = 10', 'limit = [20]'],
    ['letters added inside a word', 'colour: red', 'color: red', '[colour]: red'],
    ['letters removed from inside a word', 'color: red', 'colour: red', '[color]: red'],
    ['a removal between words marks nothing', 'call(a)', 'call(a, b)', 'call(a)'],
    ['an insertion between words keeps its bounds', 'call(a, b, c)', 'call(a, c)', 'call(a, [b, ]c)'],
    ['two words changed apart are two marks', 'red fox and brown dog', 'red cat and black dog', 'red [fox] and [brown] dog'],
    ['words changed side by side are one mark', 'a quick brown fox', 'a slow grey fox', 'a [quick brown] fox'],
    ['an identifier is one word', 'total_amount += x', 'total_count += x', '[total_amount] += x'],
    ['each Chinese character stands alone', '合并选中版本', '合并当前版本', '合并[选中]版本'],
    ['a word too long to mark whole keeps its marked characters', `id=${'a'.repeat(40)}X${'a'.repeat(40)}`, `id=${'a'.repeat(40)}Y${'a'.repeat(40)}`, `id=${'a'.repeat(40)}[X]${'a'.repeat(40)}`],
  ] as const)('%s', (_name, line, reference, shown) => {
    expect(sketch(linePart(line, reference, 1000, 1000, 'words'))).toBe(shown);
  });

  it('widens no further than the part of a long line shown', () => {
    const line = `${filler(70)}NEW${filler(30)}`;
    expect(sketch(linePart(line, `${filler(70)}OLD${filler(30)}`, PANE, MAX, 'words'))).toBe(`{${70 - PART_LEAD_CHARS} B}[${filler(70).slice(-PART_LEAD_CHARS)}NEW${filler(30)}]`);
  });
});
