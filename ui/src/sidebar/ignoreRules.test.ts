import { describe, expect, it } from 'vitest';
import { editIgnoreText, isOwnIgnoreLine } from './ignoreRules';

describe('isOwnIgnoreLine', () => {
  it.each([
    ['a/b', true],
    ['a/b/', true],
    ['/a/b/', true],
    ['  a/b//  ', true],
    ['//a/b', true],
    ['a/b/*', false],
    ['# a/b', false],
    ['b', false],
    ['a', false],
  ])('folder a/b, line %j -> %s', (line, own) => {
    expect(isOwnIgnoreLine(line, 'a/b', true)).toBe(own);
  });

  it('reads backslashes in the entry path as "/"', () => {
    expect(isOwnIgnoreLine('a/b.txt', 'a\\b.txt', false)).toBe(true);
  });
});

describe('editIgnoreText', () => {
  it.each([
    ['add a file to an empty file', '', 'a/b.txt', false, 'add', 'a/b.txt\n'],
    ['add a folder', 'x\n', 'a/b', true, 'add', 'x\na/b/\n'],
    ['add to a file of line ends only', '\n\r\n\n', 'a.txt', false, 'add', 'a.txt\n'],
    ['add after blanks only: they stay on the rule line', ' \t', 'a.txt', false, 'add', ' \ta.txt\n'],
    ['add without a final line end', '*.log', 'a.txt', false, 'add', '*.log\na.txt\n'],
    ['add a present rule: only normalised', 'x\r\na.txt\r\n\r\n\r\n', 'a.txt', false, 'add', 'x\na.txt\n'],
    ['add a folder present as /a/b', '/a/b\n', 'a/b', true, 'add', '/a/b\n'],
    ['remove on a project without ignore file', '', 'a.txt', false, 'remove', ''],
    ['remove the only line', 'a.txt\n', 'a.txt', false, 'remove', ''],
    ['remove every own line of a folder', 'a/b\nx\n/a/b/\n a/b// \na/b/*\n', 'a/b', true, 'remove', 'x\na/b/*\n'],
    ['remove through a wider rule removes nothing', '*.log\r\n', 'a.log', false, 'remove', '*.log\n'],
    ['remove keeps blank lines inside', 'x\n\na.txt\ny\n\n', 'a.txt', false, 'remove', 'x\n\ny\n'],
  ] as const)('%s', (_what, text, path, isFolder, edit, expected) => {
    expect(editIgnoreText(text, path, isFolder, edit)).toBe(expected);
  });
});
