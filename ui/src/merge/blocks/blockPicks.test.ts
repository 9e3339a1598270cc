// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BlockPick, MergeFilePreview } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { blocksResolution, noPicks, offeredPicks, pickableBlocks, pickAll, withPick, type PickState } from './blockPicks';

/** Applies picks in order to three undecided blocks: [index, pick] or ['all', pick]. */
function play(steps: readonly (readonly [number | 'all', BlockPick])[], total = 3): PickState {
  return steps.reduce((s, [at, pick]) => (at === 'all' ? pickAll(total, pick) : withPick(s, at, pick)), noPicks(total));
}

describe('picks of a file with three blocks', () => {
  it.each([
    ['nothing picked', [], [null, null, null], 0],
    ['one block', [[1, 'both']], [null, 'both', null], 1],
    ['a block picked again counts once', [[1, 'both'], [1, 'base']], [null, 'base', null], 1],
    ['every block', [[0, 'ours'], [2, 'theirs'], [1, 'both']], ['ours', 'both', 'theirs'], 3],
    ['all from the target', [['all', 'ours']], ['ours', 'ours', 'ours'], 3],
    ['all from the source, then one from the target', [['all', 'theirs'], [2, 'ours']], ['theirs', 'theirs', 'ours'], 3],
    ['a pick, then all from the target over it', [[0, 'base'], ['all', 'ours']], ['ours', 'ours', 'ours'], 3],
  ] as const)('%s', (_name, steps, picks, decided) => {
    const state = play(steps);
    expect(state.picks).toEqual(picks);
    expect(state.decided).toBe(decided);
  });

  it('leaves the earlier state as it was', () => {
    const before = noPicks(3);
    withPick(before, 0, 'ours');
    expect(before.picks).toEqual([null, null, null]);
  });
});

describe('the resolution of a file decided block by block', () => {
  it.each([
    ['none while a block is undecided', [[0, 'ours'], [1, 'theirs']], null],
    ['"blocks" with the picks in file order once all are decided', [[2, 'base'], [0, 'ours'], [1, 'both']], ['ours', 'both', 'base']],
    ['from the all-at-once buttons too', [['all', 'theirs']], ['theirs', 'theirs', 'theirs']],
  ] as const)('%s', (_name, steps, picks) => {
    const r = blocksResolution('notes.txt', play(steps));
    expect(r).toEqual(picks === null ? null : { path: 'notes.txt', choice: 'blocks', picks, content: null, contentBase64: null });
  });
});

describe('picks a block offers', () => {
  it.each([
    ['a file with a base', mergeFile('a.txt', 'Conflict'), ['ours', 'theirs', 'both', 'base']],
    ['a base that holds conflicts of its own', mergeFile('a.txt', 'Conflict', { baseConflicted: true }), ['ours', 'theirs', 'both']],
    ['a file without a base', mergeFile('a.txt', 'Conflict', { baseContent: null }), ['ours', 'theirs', 'both']],
    ['a cut file names its base by its size', mergeFile('a.txt', 'Conflict', { baseContent: null, baseSize: 5, oursSize: 5, theirsSize: 5 }), ['ours', 'theirs', 'both', 'base']],
  ] as const)('%s', (_name, file, picks) => {
    expect(offeredPicks(file)).toEqual(picks);
  });
});

describe('the blocks a pick per block decides', () => {
  const at = { line: 1, count: 1 };
  const block = { base: at, ours: at, theirs: at };
  const unloaded = (extra: Partial<MergeFilePreview>) =>
    ({ path: 'f', status: 'Conflict', conflicts: 1, baseContent: null, oursContent: null, theirsContent: null, mergedContent: null, baseSize: 9, oursSize: 9, theirsSize: 9, loaded: false, ...extra }) as MergeFilePreview;
  it.each<[string, MergeFilePreview, number]>([
    ['its block list', mergeFile('f', 'Conflict', { conflicts: 2, blocks: [block, block] }), 2],
    ['a conflict with no blocks', mergeFile('f', 'Conflict', { blocks: null }), 0],
    ['a block list left out, its count above one', unloaded({ conflicts: 7 }), 7],
    ['a block list left out, the clean counts of a text merge', unloaded({ cleanFromOurs: 0, cleanFromTheirs: 0 }), 1],
    ['a block list left out, deleted on one line', unloaded({ oursSize: null, cleanFromOurs: 0, cleanFromTheirs: 3 }), 0],
    ['a block list left out, no clean counts', unloaded({}), 0],
    ['a bare record of several conflicts', { path: 'f', status: 'Conflict', conflicts: 5, loaded: false } as MergeFilePreview, 5],
    ['a bare record of one, which may be binary', { path: 'f', status: 'Conflict', conflicts: 1, loaded: false } as MergeFilePreview, 0],
  ])('from %s', (_name, file, n) => {
    expect(pickableBlocks(file)).toBe(n);
  });
});
