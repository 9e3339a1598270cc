import { describe, expect, it } from 'vitest';
import { graph, node } from '../test/fixtures';
import { normalizeRepoPath, sameGraph, treeFingerprint } from './paths';

describe('normalizeRepoPath', () => {
  it.each([
    ['/home/u/proj', '/home/u/proj'],
    ['/home/u/proj///', '/home/u/proj'],
    ['C:\\work\\proj\\\\', 'C:\\work\\proj'],
    ['/home/u/proj/.lirn', '/home/u/proj'],
    ['/home/u/proj/.lirn//', '/home/u/proj'],
    ['C:\\proj\\.lirn\\', 'C:\\proj'],
    ['/home/u/proj//.lirn', '/home/u/proj'],
    ['/home/u/proj/.LIRN', '/home/u/proj/.LIRN'],
    ['/home/u/proj/.lirn/objects', '/home/u/proj/.lirn/objects'],
    ['/a/.lirn/.lirn', '/a/.lirn'],
    ['proj.lirn', 'proj.lirn'],
    ['///', ''],
    ['\\/\\', ''],
    ['', ''],
  ])('%j becomes %j', (input, expected) => {
    expect(normalizeRepoPath(input)).toBe(expected);
  });
});

describe('treeFingerprint', () => {
  const a = node('aaa', 1, [], ['bbb', 'ccc']);
  const b = node('bbb', 2, ['aaa']);
  const c = node('ccc', 3, ['aaa']);

  it('is empty for no graph and differs for an empty graph', () => {
    expect(treeFingerprint(null)).toBe('');
    expect(treeFingerprint(graph([], ''))).toBe('#');
  });

  it('spells current, ids, sorted parents and children, message, time and disabled flag', () => {
    expect(treeFingerprint(graph([b, a], 'bbb'))).toBe(
      'bbb#aaa||bbb,ccc|message aaa|1|false;bbb|aaa||message bbb|2|false',
    );
  });

  it('ignores the order of nodes, parents and children', () => {
    const reordered = [c, node('aaa', 1, [], ['ccc', 'bbb']), b];
    expect(treeFingerprint(graph(reordered, 'ccc'))).toBe(treeFingerprint(graph([a, b, c], 'ccc')));
  });

  it.each([
    ['description', graph([a, { ...b, message: 'edited' }, c], 'bbb')],
    ['disabled flag', graph([a, { ...b, is_disabled: true }, c], 'bbb')],
    ['current version', graph([a, b, c], 'ccc')],
    ['timestamp', graph([a, { ...b, timestamp: 9 }, c], 'bbb')],
  ])('changes with the %s', (_what, changed) => {
    expect(treeFingerprint(changed)).not.toBe(treeFingerprint(graph([a, b, c], 'bbb')));
  });

  it('ignores short ids, tree ids, current flags and change counts', () => {
    const noisy = { ...b, short_hash: 'x', tree_hash: 'y', is_current: true, change_count: 7, added_count: 7 };
    expect(treeFingerprint(graph([a, noisy, c], 'bbb'))).toBe(treeFingerprint(graph([a, b, c], 'bbb')));
  });
});

describe('sameGraph', () => {
  const a = node('aaa', 1, [], ['bbb', 'ccc']);
  const b = node('bbb', 2, ['aaa']);
  const c = node('ccc', 3, ['aaa']);
  const base = graph([a, b, c], 'bbb');

  it.each([
    ['the same record', graph([a, b, c], 'bbb')],
    ['nodes in another order', graph([c, a, b], 'bbb')],
    ['children in another order', graph([node('aaa', 1, [], ['ccc', 'bbb']), b, c], 'bbb')],
    ['only noise changed', graph([a, { ...b, short_hash: 'x', change_count: 7, is_current: true }, c], 'bbb')],
    ['a description', graph([a, { ...b, message: 'edited' }, c], 'bbb')],
    ['a disabled flag', graph([a, { ...b, is_disabled: true }, c], 'bbb')],
    ['the current version', graph([a, b, c], 'ccc')],
    ['a timestamp', graph([a, { ...b, timestamp: 9 }, c], 'bbb')],
    ['a parent', graph([a, { ...b, parents: ['ccc'] }, c], 'bbb')],
    ['a version fewer', graph([a, b], 'bbb')],
    ['another version in the same place', graph([a, node('bbx', 2, ['aaa']), c], 'bbb')],
    ['no graph', null],
  ])('agrees with the fingerprints: %s', (_what, other) => {
    const same = treeFingerprint(base) === treeFingerprint(other);
    expect(sameGraph(base, other)).toBe(same);
    expect(sameGraph(other, base)).toBe(same);
  });
});
