import { describe, expect, it } from 'vitest';
import { graph, node } from '../test/fixtures';
import { versionMenuModel } from './contextMenu';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const tree = graph(
  [node(A, 1, [], [B]), node(B, 2, [A], [C], { is_disabled: true }), node(C, 3, [B])],
  C,
);

describe('versionMenuModel', () => {
  it.each([
    // what, hash, compare source, expected subset
    ['the current version', C, null, { backtrackBlocked: true, toggleBlocked: true, number: 3, hasCompareSource: false }],
    ['an older version', A, null, { backtrackBlocked: false, toggleBlocked: false, number: 1, offersCompare: false }],
    ['a disabled version with a source', B, A, { isDisabled: true, backtrackBlocked: true, toggleBlocked: false, offersCompare: true, offersMerge: false }],
    ['another version with a source', A, C, { offersCompare: true, offersMerge: true, isCompareSource: false, hasCompareSource: true }],
    ['the compare source itself', A, A, { offersCompare: false, offersMerge: false, isCompareSource: true, hasCompareSource: true }],
    ['a version the graph lacks', 'f'.repeat(64), null, { number: null, isDisabled: false, backtrackBlocked: false }],
    ['the working card', '__working__', null, { isWorking: true }],
  ] as const)('%s', (_what, hash, source, expected) => {
    expect(versionMenuModel(hash, tree, source)).toMatchObject(expected);
  });

  it('a current version that is also disabled: backtrack blocked, enable allowed', () => {
    const t = graph([node(A, 1, [], [], { is_disabled: true })], A);
    expect(versionMenuModel(A, t, null)).toMatchObject({ backtrackBlocked: true, toggleBlocked: false, isDisabled: true });
  });

  it('without a graph nothing is current or numbered', () => {
    expect(versionMenuModel(A, null, null)).toMatchObject({ number: null, backtrackBlocked: false, toggleBlocked: false });
  });
});
