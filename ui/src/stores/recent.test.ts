import { beforeEach, describe, expect, it } from 'vitest';
import { addRecentFolder, readRecentFolders, removeRecentFolder } from './recent';

describe('recent folders', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['missing', null, []],
    ['empty', '', []],
    ['not JSON', '{oops', []],
    ['not an array', '{"a":1}', []],
    ['an array', '["/a","/b"]', ['/a', '/b']],
    ['an array with other values', '[1,"/a",null,{"p":"/x"},["/y"],"/b",true]', ['/a', '/b']],
  ])('reads a %s value', (_what, raw, expected) => {
    if (raw !== null) {
      localStorage.setItem('lirn-recent', raw);
    }
    expect(readRecentFolders()).toEqual(expected);
  });

  it('puts a new path first, moves a known one and keeps ten', () => {
    for (let i = 1; i <= 11; i++) {
      addRecentFolder(`/p${i}`);
    }
    expect(readRecentFolders()).toEqual(['/p11', '/p10', '/p9', '/p8', '/p7', '/p6', '/p5', '/p4', '/p3', '/p2']);
    addRecentFolder('/p5');
    expect(readRecentFolders().slice(0, 3)).toEqual(['/p5', '/p11', '/p10']);
    expect(readRecentFolders()).toHaveLength(10);
  });

  it('ignores the empty path and keeps case differences apart', () => {
    addRecentFolder('/A');
    addRecentFolder('');
    addRecentFolder('/a');
    expect(readRecentFolders()).toEqual(['/a', '/A']);
  });

  it('replaces a malformed list with the new path', () => {
    localStorage.setItem('lirn-recent', '"text"');
    addRecentFolder('/x');
    expect(readRecentFolders()).toEqual(['/x']);
  });

  it('removes a path and rewrites the list also when it is not listed', () => {
    localStorage.setItem('lirn-recent', '["/a","/b","/a"]');
    removeRecentFolder('/a');
    expect(localStorage.getItem('lirn-recent')).toBe('["/b"]');
    removeRecentFolder('/zzz');
    expect(localStorage.getItem('lirn-recent')).toBe('["/b"]');
  });
});
