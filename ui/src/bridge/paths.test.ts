import { describe, expect, it } from 'vitest';
import { graph, node } from '../test/fixtures';
import { normalizeRepoPath, treeFingerprint } from './paths';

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
