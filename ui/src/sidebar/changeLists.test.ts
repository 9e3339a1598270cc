import { describe, expect, it } from 'vitest';
import type { TreeDiffEntry } from '../bridge/records';
import { countCommitChanges, formatCommitTime, orderCommitChanges, splitPath } from './changeLists';

describe('splitPath', () => {
  it.each([
    ['a.txt', 'a.txt', null],
    ['a/b/c.txt', 'c.txt', 'a/b'],
    ['dir/x', 'x', 'dir'],
  ])('%s', (path, name, folder) => {
    expect(splitPath(path)).toEqual({ name, folder });
  });
});

describe('commit change lists', () => {
  const list: TreeDiffEntry[] = [
    { path: 'a', kind: 'Deleted' },
    { path: 'b', kind: 'Modified' },
    { path: 'c', kind: 'Added' },
    { path: 'd', kind: 'Deleted' },
    { path: 'e', kind: 'Added' },
  ];

  it('orders added, modified, deleted, each group in list order', () => {
    expect(orderCommitChanges(list).map((c) => c.path)).toEqual(['c', 'e', 'b', 'a', 'd']);
    expect(orderCommitChanges(null)).toEqual([]);
  });

  it('counts each kind; nothing without a list', () => {
    expect(countCommitChanges(list)).toEqual({ added: 2, modified: 1, deleted: 2 });
    expect(countCommitChanges(null)).toEqual({ added: 0, modified: 0, deleted: 0 });
  });
});

describe('formatCommitTime', () => {
  it('follows the locale it is given, not the page language', () => {
    const t = 1_700_000_000;
    const d = new Date(t * 1000);
    const opts = { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' } as const;
    expect(formatCommitTime(t, 'en-US')).toBe(d.toLocaleString('en-US', opts));
    expect(formatCommitTime(t, 'zh-CN')).toBe(d.toLocaleString('zh-CN', opts));
    expect(formatCommitTime(t)).toBe(d.toLocaleString(undefined, opts));
  });
});
