// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DiffFileResult, DiffTextLine } from '../bridge/records';
import {
  additionPercent,
  cardBody,
  defaultExpansion,
  firstPartSizes,
  previewBody,
  previewSideContent,
  shownFiles,
  splitPath,
  sumTotals,
  type DiffFilter,
} from './fileList';
import { allChangedCut, insertedAndChangedLog } from '../test/bigTextRecords';

const line = (tag: DiffTextLine['tag']): DiffTextLine => ({ tag, old_lineno: null, new_lineno: null, value: 'x\n' });
const lines = (...tags: DiffTextLine['tag'][]) => ({
  lines: tags.map(line),
  old_count: tags.filter((t) => t === 'delete').length,
  new_count: tags.filter((t) => t === 'insert').length,
});

function file(path: string, extra: Partial<DiffFileResult> = {}): DiffFileResult {
  return {
    path,
    change_type: 'Modified',
    old_content: 'a\n',
    new_content: 'b\n',
    old_content_base64: null,
    new_content_base64: null,
    diff: lines('delete', 'insert'),
    ...extra,
  };
}

const added = file('src/app.txt', { change_type: 'New', old_content: null, diff: lines('insert', 'insert') });
const deleted = file('Docs/Old.md', { change_type: 'Deleted', new_content: null, diff: lines('delete') });
const zeroInOld = file('a.txt', { old_content: 'x\u0000', diff: lines('equal', 'insert') });
const zeroInNew = file('b.txt', { old_content: 'clean', new_content: 'x\u0000' });
const list = [added, deleted, zeroInOld, zeroInNew];

describe('shownFiles', () => {
  it.each([
    ['all', '', ['src/app.txt', 'Docs/Old.md', 'a.txt', 'b.txt']],
    ['new', '', ['src/app.txt']],
    ['modified', '', ['a.txt', 'b.txt']],
    ['deleted', '', ['Docs/Old.md']],
    ['binary', '', ['a.txt']],
    ['all', ' SRC/ ', ['src/app.txt']],
    ['all', 'docs/old', ['Docs/Old.md']],
    ['new', 'docs', []],
  ] as const)('filter %s with search "%s"', (filter, search, paths) => {
    expect(shownFiles(list, search, filter as DiffFilter).map((f) => f.path)).toEqual(paths);
  });
});

describe('totals', () => {
  it('sums inserted and deleted lines; a file without a line diff counts nothing', () => {
    expect(sumTotals(list)).toEqual({ additions: 4, deletions: 2 });
    expect(sumTotals([file('x.bin', { diff: null })])).toEqual({ additions: 0, deletions: 0 });
    expect(sumTotals([])).toEqual({ additions: 0, deletions: 0 });
  });

  it("counts a big text's changes from its counts, also those whose rows were left out", () => {
    expect(sumTotals([insertedAndChangedLog(), allChangedCut()])).toEqual({ additions: 7, deletions: 6 });
  });

  it.each([
    [0, 0, null],
    [1, 0, 100],
    [1, 1, 50],
    [1, 2, 33],
    [2, 1, 67],
    [1, 7, 13], // 12.5 rounds up
  ])('%i additions and %i deletions give %s %%', (additions, deletions, percent) => {
    expect(additionPercent({ additions, deletions })).toBe(percent);
  });
});

describe('defaultExpansion', () => {
  const many = (n: number) => Array.from({ length: n }, (_, i) => file(`f${i}`));
  it.each([
    [0, []],
    [1, ['f0']],
    [5, ['f0', 'f1', 'f2', 'f3', 'f4']],
    [6, ['f0']],
  ])('a list of %i files expands %j', (n, paths) => {
    expect([...defaultExpansion(many(n))]).toEqual(paths);
  });
});

it.each([
  ['a/b/c.txt', 'a / b', 'c.txt'],
  ['root.txt', '', 'root.txt'],
])('splitPath(%s)', (path, folders, name) => {
  expect(splitPath(path)).toEqual({ folders, name });
});

describe('cardBody', () => {
  const emptyAdded = file('e.txt', { change_type: 'New', old_content: null, new_content: '', diff: lines() });
  const emptyBinaryAdded = file('e.bin', { change_type: 'New', old_content: null, new_content: null, new_content_base64: '', diff: null });
  const noDiff = file('x.txt', { diff: null });
  it.each([
    ['an empty added file', emptyAdded, ['emptyNotice', 'emptyNotice', 'preview']],
    ['an empty file with a binary extension', emptyBinaryAdded, ['binary', 'binary', 'preview']],
    ['a file whose old text holds a zero byte', zeroInOld, ['binary', 'binary', 'preview']],
    ['a clean old text and a zero byte in the new one', zeroInNew, ['annotated', 'lines', 'preview']],
    ['a text file without a line diff', noDiff, ['binary', 'binary', 'preview']],
    ['an ordinary change', added, ['annotated', 'lines', 'preview']],
  ] as const)('%s', (_name, f, bodies) => {
    expect([cardBody(f, 'annotated'), cardBody(f, 'diff'), cardBody(f, 'preview')]).toEqual(bodies);
  });
});

describe('previewBody', () => {
  const side = (text: string | null, base64: string | null = null, size: number | null = null) => ({ text, base64, size, offset: 0 });
  it.each([
    ['no content', 'a.txt', side(null), 'missing'],
    ['an empty text', 'a.md', side(''), 'empty'],
    ['an empty base64 side is not an empty text', 'a.bin', side(null, ''), 'binary'],
    ['an image sent as base64', 'logo.png', side(null, 'iVBO'), 'image'],
    ['a big picture whose first bytes came', 'photo.PNG', side(null, btoa('x'.repeat(4096)), 9_000_000), 'pictureCut'],
    ['a picture of a summary that came whole', 'logo.png', side(null, btoa('x'.repeat(100)), 100), 'image'],
    ['the first bytes of a big text with a bad byte', 'app.log', side(null, btoa('x'.repeat(4096)), 46_000_000), 'binary'],
    ['an image name sent as text', 'logo.png', side('<svg/>'), 'text'],
    ['base64 that is no image', 'data.dat', side(null, 'AAAA'), 'binary'],
    ['a text with a zero byte', 'a.md', side('x\u0000'), 'binary'],
    ['markdown', 'a.md', side('# x'), 'markdown'],
    ['json', 'a.json', side('{}'), 'json'],
    ['csv', 'a.csv', side('a,b'), 'csv'],
    ['code', 'Main.RS', side('fn main() {}'), 'code'],
    ['text', 'notes.d/README', side('hello'), 'text'],
  ] as const)('%s', (_name, path, content, body) => {
    expect(previewBody(path, content)).toBe(body);
  });

  it.each([
    ['the old side of a big text', insertedAndChangedLog(), 'from', { shown: '30 B', size: '14.6 KiB' }],
    ['the new side of a big text', insertedAndChangedLog(), 'to', { shown: '30 B', size: '14.7 KiB' }],
    ['a whole side of a big text (its first part is all of it)', { ...allChangedCut(), new_content: 'x'.repeat(30) }, 'to', null],
    ['the side a new big text lacks', { ...insertedAndChangedLog(), old_content: null, old_size: null }, 'from', null],
    ['a small file', file('a.txt'), 'from', null],
  ] as const)('first-part note of %s', (_name, f, side, sizes) => {
    expect(firstPartSizes(f, side)).toEqual(sizes);
  });

  it('takes the old side for "from" and the new side for "to"', () => {
    const f = file('x', { old_content: null, old_content_base64: 'AA==', new_content: 'n' });
    expect(previewSideContent(f, 'from')).toEqual({ text: null, base64: 'AA==', size: null, offset: 0 });
    expect(previewSideContent(f, 'to')).toEqual({ text: 'n', base64: null, size: null, offset: 0 });
  });

  it("carries each whole side's size from a binary summary only", () => {
    const summary = file('movie.mp4', { old_content_base64: 'AA==', new_content_base64: 'AQ==', old_size: 5000, new_size: 6000, differing_bytes: 1200 });
    expect(previewSideContent(summary, 'from').size).toBe(5000);
    expect(previewSideContent(summary, 'to').size).toBe(6000);
    expect(previewSideContent({ ...summary, change_type: 'New', old_content_base64: null, old_size: null }, 'from').size).toBeNull();
    expect(firstPartSizes(summary, 'from')).toBeNull();
  });

  it("carries where a binary summary's bytes begin in each side", () => {
    const summary = file('movie.mp4', { old_content_base64: 'AA==', new_content_base64: 'AQ==', old_size: 5000, new_size: 6000, differing_bytes: 1, first_difference: 4200, head_offset: 4128 });
    expect(previewSideContent(summary, 'from').offset).toBe(4128);
    expect(previewSideContent(summary, 'to').offset).toBe(4128);
  });
});
