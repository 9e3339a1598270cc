import { describe, expect, it } from 'vitest';
import { editIgnoreText, escapeIgnorePath, isOwnIgnoreLine } from './ignoreRules';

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

  // Listings separate folders with "/" only, so a backslash belongs to a name.
  it('keeps a backslash in the entry path as part of a name', () => {
    expect(isOwnIgnoreLine('a/b.txt', 'a\\b.txt', false)).toBe(false);
    expect(isOwnIgnoreLine('a\\b.txt', 'a\\b.txt', false)).toBe(true);
  });

  it.each([
    ['a*b.txt', 'a*b.txt', false],
    ['a[*]b.txt', 'a*b.txt', true],
    ['#note.txt', '#note.txt', false],
    ['[#]note.txt', '#note.txt', true],
    [' [ ]sp.txt ', ' sp.txt', true],
    ['sp.txt', ' sp.txt', false],
  ])('line %j is the own line of %j: %s', (line, path, own) => {
    expect(isOwnIgnoreLine(line, path, false)).toBe(own);
  });
});

// The engine's matcher has no backslash escape: a one-character set is its only literal form.
// tests/e2e/tests/ignore.test.js checks these rules against the real engine.
describe('escapeIgnorePath', () => {
  it.each([
    ['plain/a.txt', 'plain/a.txt'],
    ['a*b.txt', 'a[*]b.txt'],
    ['a?b.txt', 'a[?]b.txt'],
    ['[ab].txt', '[[]ab].txt'],
    ['x]y.txt', 'x]y.txt'],
    ['!bang.txt', '!bang.txt'],
    ['#note.txt', '[#]note.txt'],
    ['d/#in.txt', 'd/#in.txt'],
    [' sp.txt', '[ ]sp.txt'],
    ['sp.txt ', 'sp.txt[ ]'],
    ['\t tab.txt\t', '[\t] tab.txt[\t]'],
    ['\u3000wide', '[\u3000]wide'],
    [' ', '[ ]'],
    ['a b.txt', 'a b.txt'],
    ['back\\slash.txt', 'back\\slash.txt'],
    ['a**b', 'a[*][*]b'],
    ['x\n*', null],
    ['x\r', null],
    ['bad\ufffd.txt', null],
  ])('%j -> %j', (path, rule) => {
    expect(escapeIgnorePath(path)).toBe(rule);
  });
});

describe('editIgnoreText', () => {
  it.each([
    ['add a file to an empty file', '', 'a/b.txt', false, 'add', 'a/b.txt\n'],
    ['add a folder', 'x\n', 'a/b', true, 'add', 'x\na/b/\n'],
    ['add to a file of line ends only', '\n\r\n\n', 'a.txt', false, 'add', 'a.txt\n'],
    ['add after blanks only: they stay on the rule line', ' \t', 'a.txt', false, 'add', ' \ta.txt\n'],
    ['add after a byte-order mark only: the reader keeps it, so a new line', '\ufeff', 'a.txt', false, 'add', '\ufeff\na.txt\n'],
    ['add a name with glob characters, escaped', 'x', 'a*b.txt', false, 'add', 'x\na[*]b.txt\n'],
    ['add a name with a leading #, not as a comment', '', '#n.txt', false, 'add', '[#]n.txt\n'],
    ['add a name whose raw line is a wider pattern', 'a*b.txt\n', 'a*b.txt', false, 'add', 'a*b.txt\na[*]b.txt\n'],
    ['add a folder with a blank at the end', '', 'd ', true, 'add', 'd[ ]/\n'],
    ['remove an escaped rule', 'a[*]b.txt\na*b.txt\n', 'a*b.txt', false, 'remove', 'a*b.txt\n'],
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

  it('adds nothing for a name holding a line end', () => {
    expect(editIgnoreText('x\n', 'x\n*', false, 'add')).toBeNull();
    expect(editIgnoreText('x\n', 'y\r.txt', true, 'add')).toBeNull();
  });
});
