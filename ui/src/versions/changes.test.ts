import { describe, expect, it } from 'vitest';
import { status } from '../test/fixtures';
import { changeCount, changeRows } from './changes';

describe('change count and rows', () => {
  it.each([
    ['no status', null, 0, []],
    ['a clean status', status('a'), 0, []],
    [
      'every kind, new first, each list in its own order',
      status('a', { new_files: ['z', 'b'], modified_files: ['m'], deleted_files: ['d1', 'a0'] }),
      5,
      ['N z', 'N b', 'M m', 'D d1', 'D a0'],
    ],
  ])('%s', (_what, s, count, rows) => {
    expect(changeCount(s)).toBe(count);
    expect(changeRows(s).map((r) => `${r.mark} ${r.path}`)).toEqual(rows);
  });
});
