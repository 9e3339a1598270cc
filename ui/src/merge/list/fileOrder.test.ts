import { describe, expect, it } from 'vitest';
import { mergeFile } from '../../test/fixtures';
import { inPathOrder, pathOrder } from './fileOrder';

const sorted = (paths: readonly string[], language = 'en-US') => [...paths].sort(pathOrder(language));

describe('the order of conflicted paths', () => {
  it.each([
    ['numbers by value', ['file10', 'file2', 'file1', 'file0', 'file19'], ['file0', 'file1', 'file2', 'file10', 'file19']],
    ['numbers inside names and in folder names', ['v10/a', 'v9/a', 'v9/a10.txt', 'v9/a9.txt'], ['v9/a', 'v9/a9.txt', 'v9/a10.txt', 'v10/a']],
    ['each folder together, by its name beside the files', ['b.txt', 'a/z.txt', 'a.txt', 'a/b/c.txt', 'ab/x'], ['a/b/c.txt', 'a/z.txt', 'a.txt', 'ab/x', 'b.txt']],
    ['a folder by its name, not by the characters after it', ['a-b/x', 'a/x', 'a.b/x'], ['a/x', 'a-b/x', 'a.b/x']],
    ['letters before case, names differing only in case both kept', ['B.txt', 'a.txt', 'b.txt', 'A.txt'], ['a.txt', 'A.txt', 'b.txt', 'B.txt']],
  ])('%s', (_name, paths, expected) => {
    expect(sorted(paths)).toEqual(expected);
    expect(sorted([...paths].reverse())).toEqual(expected);
  });

  it("follows the interface language's collation", () => {
    // Swedish puts "ä" after "z"; English with the "a"s.
    expect(sorted(['z.txt', 'ä.txt', 'a.txt'], 'en-US')).toEqual(['a.txt', 'ä.txt', 'z.txt']);
    expect(sorted(['z.txt', 'ä.txt', 'a.txt'], 'sv')).toEqual(['a.txt', 'z.txt', 'ä.txt']);
    // Chinese puts its own script first, in the order of the readings (a before zhong).
    expect(sorted(['中.txt', '阿.txt', 'b.txt'], 'zh-CN')).toEqual(['阿.txt', '中.txt', 'b.txt']);
    expect(sorted(['中.txt', '阿.txt', 'b.txt'], 'en-US')).toEqual(['b.txt', '中.txt', '阿.txt']);
  });

  it('gives the files a new array in that order', () => {
    const files = ['file10', 'file2'].map((p) => mergeFile(p, 'Conflict'));
    expect(inPathOrder(files, 'en-US').map((f) => f.path)).toEqual(['file2', 'file10']);
    expect(files.map((f) => f.path)).toEqual(['file10', 'file2']);
  });
});
