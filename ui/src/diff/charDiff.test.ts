// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { charDiff, type Run } from './charDiff';

const sketch = (runs: Run[] | null) => runs && runs.map((r) => (r.kind === 'same' ? r.text : r.kind === 'ins' ? `+${r.text}` : `-${r.text}`));

describe('charDiff', () => {
  it.each([
    ['equal texts', 'abc', 'abc', ['abc']],
    ['one insertion', 'ab', 'aXb', ['a', '+X', 'b']],
    ['one removal', 'aXb', 'ab', ['a', '-X', 'b']],
    ['a change', 'abc', 'abd', ['ab', '-c', '+d']],
    ['an insertion the search splits around a matching letter is one', '"name":1', '"tag":"new","name":1', ['"', '+tag":"new","', 'name":1']],
    ['a removal likewise', '"tag":"new","name":1', '"name":1', ['"', '-tag":"new","', 'name":1']],
    ['an emoji is never split', 'x\u{1F600}y', 'x\u{1F601}y', ['x', '-\u{1F600}', '+\u{1F601}', 'y']],
    ['from nothing', '', 'ab', ['+ab']],
    ['wholly different', 'ab', 'cd', ['-ab', '+cd']],
  ] as const)('%s', (_name, a, b, runs) => {
    expect(sketch(charDiff(a, b))).toEqual(runs);
  });

  it('gives up past its bound of edits', () => {
    expect(charDiff('a'.repeat(50), 'b'.repeat(50), 99)).toBeNull();
    expect(charDiff('a'.repeat(50), 'b'.repeat(50), 100)).not.toBeNull();
  });

  it('finds a shortest script that rebuilds both texts, on random pairs', () => {
    // A small generator of its own, so every run checks the same pairs.
    let seed = 7;
    const draw = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return Math.floor((seed / 0x80000000) * n);
    };
    const text = () => Array.from({ length: draw(14) }, () => 'ab"\u{1F600}'.split(/(?:)/u)[draw(4)]).join('');
    for (let t = 0; t < 2000; t++) {
      const [a, b] = [text(), text()];
      const runs = charDiff(a, b, 1000)!;
      const side = (kind: Run['kind']) => runs.filter((r) => r.kind === 'same' || r.kind === kind).map((r) => r.text).join('');
      expect([side('del'), side('ins')]).toEqual([a, b]);
      // The longest common subsequence, by the textbook table, fixes the shortest length.
      const [x, y] = [Array.from(a), Array.from(b)];
      const lcs = Array.from({ length: x.length + 1 }, () => new Array<number>(y.length + 1).fill(0));
      for (let i = x.length - 1; i >= 0; i--) {
        for (let j = y.length - 1; j >= 0; j--) {
          lcs[i]![j] = x[i] === y[j] ? lcs[i + 1]![j + 1]! + 1 : Math.max(lcs[i + 1]![j]!, lcs[i]![j + 1]!);
        }
      }
      const edits = runs.filter((r) => r.kind !== 'same').reduce((n, r) => n + Array.from(r.text).length, 0);
      expect(edits, `${a} -> ${b}`).toBe(x.length + y.length - 2 * lcs[0]![0]!);
    }
  });
});
