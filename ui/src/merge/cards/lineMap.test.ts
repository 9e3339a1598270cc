// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeBlock } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { lineMap, type Track } from './lineMap';

/**
 * A module whose lines read "line k" in every side where the base has line k. The source drops
 * base lines 3 and 4; the target adds two lines after base line 6 (clean changes); both change
 * base line 10, the target inserting a line after its change (a conflict); the source adds a line
 * after base line 14 (clean); both change base line 18 (a conflict).
 */
const BASE = Array.from({ length: 22 }, (_, k) => `line ${k + 1}`);
function side(who: 'ours' | 'theirs'): string[] {
  const out: string[] = [];
  BASE.forEach((l, k) => {
    const n = k + 1;
    if (who === 'theirs' && (n === 3 || n === 4)) {
      return;
    }
    out.push(n === 10 || n === 18 ? `${l} changed by ${who}` : l);
    if (who === 'ours' && n === 6) {
      out.push('added one', 'added two');
    }
    if (who === 'ours' && n === 10) {
      out.push('inserted in the conflict');
    }
    if (who === 'theirs' && n === 14) {
      out.push('added after 14');
    }
  });
  return out;
}
const OURS = side('ours');
const THEIRS = side('theirs');
const at = (lines: string[], text: string) => lines.indexOf(text) + 1;
const blocks: MergeBlock[] = [
  { base: { line: 10, count: 1 }, ours: { line: at(OURS, 'line 10 changed by ours'), count: 2 }, theirs: { line: at(THEIRS, 'line 10 changed by theirs'), count: 1 } },
  { base: { line: 18, count: 1 }, ours: { line: at(OURS, 'line 18 changed by ours'), count: 1 }, theirs: { line: at(THEIRS, 'line 18 changed by theirs'), count: 1 } },
];
const file = mergeFile('module.py', 'Conflict', {
  baseContent: `${BASE.join('\n')}\n`,
  oursContent: `${OURS.join('\n')}\n`,
  theirsContent: `${THEIRS.join('\n')}\n`,
  blocks,
});
const lines: Record<'base' | 'ours' | 'theirs', string[]> = { base: BASE, ours: OURS, theirs: THEIRS };
/** The text facing `line` of `from` in `to`. */
const facing = (from: 'base' | 'ours' | 'theirs', line: number, to: 'base' | 'ours' | 'theirs') =>
  lines[to][Math.floor(lineMap(file, { kind: 'picks', picks: [] }).map(from, line, to)) - 1];

describe('the lines of the sides facing each other', () => {
  it.each([
    // Between blocks, across clean insertions and deletions on either side.
    ['base', 'line 2'],
    ['base', 'line 5'],
    ['base', 'line 8'],
    ['theirs', 'line 8'],
    ['ours', 'line 16'],
    ['theirs', 'line 16'],
    ['ours', 'line 22'],
    // In a conflict, as By conflict aligns its rows.
    ['base', 'line 10'],
    ['ours', 'line 18 changed by ours'],
    ['ours', 'line 11'],
  ] as const)('%s "%s" faces its partners in the other sides', (from, text) => {
    const line = at(lines[from], text);
    const id = /line (\d+)/.exec(text)![1];
    for (const to of ['base', 'ours', 'theirs'] as const) {
      expect(facing(from, line, to)).toMatch(new RegExp(`^line ${id}( |$)`));
    }
  });

  it('keeps the part of a line scrolled past, and stands a side still over lines only another has', () => {
    const map = lineMap(file, { kind: 'picks', picks: [] });
    expect(map.map('base', 8.25, 'ours')).toBeCloseTo(at(OURS, 'line 8') + 0.25);
    // The target's two added lines face the base's line 7, the next one it shares.
    expect(Math.floor(map.map('ours', at(OURS, 'added two'), 'base'))).toBe(7);
    // A line inserted in a conflict faces a filler row, after the line paired above it.
    expect(Math.floor(map.map('ours', at(OURS, 'inserted in the conflict'), 'theirs'))).toBe(at(THEIRS, 'line 10 changed by theirs') + 1);
  });

  it('places the editor\'s merged text, the blocks picked, against the sides', () => {
    // The merged text: every clean change of both kept, the first block the source's, the second undecided (the target's).
    const merged = [...BASE.slice(0, 2), ...BASE.slice(4, 6), 'added one', 'added two', ...BASE.slice(6, 9), 'line 10 changed by theirs', ...BASE.slice(10, 14), 'added after 14', ...BASE.slice(14, 17), 'line 18 changed by ours', ...BASE.slice(18)];
    const map = lineMap(file, { kind: 'picks', picks: ['theirs', null] });
    expect(map.first('result')).toBe(at(merged, 'line 10 changed by theirs'));
    expect(map.first('ours')).toBe(blocks[0]!.ours.line);
    for (const text of ['line 9', 'line 10 changed by theirs', 'line 13', 'line 16', 'line 18 changed by ours', 'line 21']) {
      const id = /line (\d+)/.exec(text)![1];
      for (const to of ['base', 'ours', 'theirs'] as const) {
        const there = lines[to][Math.floor(map.map('result', at(merged, text), to)) - 1];
        expect(there, `${text} in ${to}`).toMatch(new RegExp(`^line ${id}( |$)`));
      }
      const back = map.map('theirs', at(THEIRS, BASE[Number(id) - 1]!) || at(THEIRS, `line ${id} changed by theirs`), 'result');
      expect(merged[Math.floor(back) - 1], `${text} back`).toMatch(new RegExp(`^line ${id}( |$)`));
    }
  });

  it.each([
    ['a file without blocks: line against line of its number', mergeFile('a.bin', 'Conflict', { blocks: null }), 'ours' as Track, 7, 'theirs' as Track, 7],
    ['the editor holding one side: that side\'s lines', file, 'result' as Track, 12, 'ours' as Track, 12],
  ])('%s', (_name, f, from, line, to, want) => {
    expect(lineMap(f, { kind: 'side', pane: 'ours' }).map(from, line, to)).toBe(want);
  });
});
