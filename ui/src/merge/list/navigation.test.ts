import { describe, expect, it } from 'vitest';
import type { BlockPick, MergeFilePreview } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { act, NO_DECISIONS, type Decisions } from '../cards/cardStates';
import { isDecided } from '../cards/decision';
import { decidedCount, navigationKey, nextUndecidedBlock, nextUndecidedFile, shownFiles } from './navigation';
import { listHeight } from './listRoom';

const files = ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt'].map((p) => mergeFile(p, 'Conflict'));
/** The decisions of a whole-file pick on each of `paths`, made through the dialog's own acts. */
function decided(...paths: string[]): Decisions {
  let d = NO_DECISIONS;
  for (const p of paths) {
    d = act(d, files.find((f) => f.path === p)!, { kind: 'pane', pane: 'theirs' });
  }
  expect(files.filter((f) => isDecided(d, f)).map((f) => f.path)).toEqual(paths);
  return d;
}
const paths = (list: readonly MergeFilePreview[]) => list.map((f) => f.path);

describe('the files shown', () => {
  it.each([
    ['every file without the filter', false, null, ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt']],
    ['the undecided ones with it', true, null, ['a.txt', 'c.txt', 'e.txt']],
    ['and the file the user is on, decided or not', true, 'd.txt', ['a.txt', 'c.txt', 'd.txt', 'e.txt']],
  ] as const)('%s', (_name, only, keep, expected) => {
    const d = decided('b.txt', 'd.txt');
    expect(paths(shownFiles(files, d, only, keep))).toEqual(expected);
    expect(decidedCount(files, d)).toBe(2);
  });

  const tree = ['src/App.tsx', 'src/app.css', 'docs/apple.md', 'lib/map.ts', 'src/b.ts'].map((p) => mergeFile(p, 'Conflict'));
  it.each([
    ['the paths holding the text, in any case', 'APP', false, null, ['src/App.tsx', 'src/app.css', 'docs/apple.md']],
    ['a folder name', 'src/', false, null, ['src/App.tsx', 'src/app.css', 'src/b.ts']],
    ['nothing for a text no path holds', 'zzz', false, null, []],
    ['with the filter, the undecided ones that hold it', 'app', true, null, ['src/app.css', 'docs/apple.md']],
    ['the file the user is on only where it holds the text', 'app', true, 'src/b.ts', ['src/app.css', 'docs/apple.md']],
    ['and kept where it does, decided', 'app', true, 'src/App.tsx', ['src/App.tsx', 'src/app.css', 'docs/apple.md']],
  ] as const)('searched: %s', (_name, search, only, keep, expected) => {
    const d = act(act(NO_DECISIONS, tree[0]!, { kind: 'pane', pane: 'ours' }), tree[4]!, { kind: 'pane', pane: 'ours' });
    expect(paths(shownFiles(tree, d, only, keep, search))).toEqual(expected);
  });
});

describe('next undecided file', () => {
  it.each([
    ['from before the first', [], -1, 0],
    ['skips decided files', ['b.txt', 'c.txt'], 0, 3],
    ['goes round past the end', ['a.txt', 'b.txt'], 4, 2],
    ['comes back to the only one left', ['a.txt', 'b.txt', 'd.txt', 'e.txt'], 2, 2],
    ['finds none when all are decided', ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt'], 1, -1],
  ] as const)('%s', (_name, done, from, expected) => {
    expect(nextUndecidedFile(files, decided(...done), from)).toBe(expected);
  });
});

describe('next undecided conflict', () => {
  const p = (s: string): (BlockPick | null)[] => Array.from(s, (c) => (c === '.' ? null : c === 'o' ? 'ours' : 'theirs'));
  it.each([
    ['the block after the one at the top', '....', 0, 1],
    ['skips decided blocks', '.oo.', 0, 3],
    ['goes round past the end', '.ot.', 3, 0],
    ['finds none when all are decided', 'otto', 2, -1],
    ['none in a file without blocks', '', 0, -1],
  ])('%s', (_name, picks, from, expected) => {
    expect(nextUndecidedBlock(p(picks), from)).toBe(expected);
  });
});

describe('navigation keys', () => {
  const input = document.createElement('input');
  const area = document.createElement('textarea');
  const button = document.createElement('button');
  const box = Object.assign(document.createElement('input'), { type: 'checkbox' });
  it.each([
    ['n', {}, button, 'file'],
    ['N', {}, null, 'file'],
    ['c', {}, button, 'block'],
    ['n', {}, input, null],
    ['c', {}, area, null],
    ['n', {}, box, 'file'],
    ['n', { ctrlKey: true }, button, null],
    ['c', { altKey: true }, button, null],
    ['x', {}, button, null],
  ] as const)('%s with %j in %s', (key, mods, target, expected) => {
    expect(navigationKey({ key, ctrlKey: false, metaKey: false, altKey: false, ...mods }, target)).toBe(expected);
  });
});

describe('the room of the list', () => {
  it.each([
    ['8 rows at a window 800 px high', { rows: null, folded: false }, 3000, 800, 8],
    ['fewer in a low window, to leave the cards their room', { rows: null, folded: false }, 3000, 540, 2],
    ['more in a high one only when asked', { rows: null, folded: false }, 3000, 1000, 8],
    ['the rows asked for by a drag', { rows: 14, folded: false }, 3000, 800, 14],
    ['up to half the window', { rows: 40, folded: false }, 3000, 800, 18],
    ['no more than there are files', { rows: null, folded: false }, 3, 800, 3],
    ['none folded', { rows: 14, folded: true }, 3000, 800, 0],
  ] as const)('%s', (_name, room, files, windowPx, rows) => {
    expect(listHeight(room, files, 22, windowPx)).toBe(rows * 22);
  });
});
