// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { BlockPick, MergeBlock } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { textFromPicks } from './pickedText';

const side = (line: number, count = 1) => ({ line, count });
const lines = (end: string, ...ls: string[]) => ls.map((l) => l + end).join('');

/**
 * Nine lines; conflicts at line 2 and line 8 (the source wrote two lines there), a clean change
 * of the target at line 4 and of the source at line 6. The target's line 3 looks like a marker.
 */
function twoBlocks(end: string, label: string) {
  const blocks: MergeBlock[] = [
    { base: side(2), ours: side(2), theirs: side(2) },
    { base: side(8), ours: side(8), theirs: side(8, 2) },
  ];
  const m = (c: string) => c.repeat(7) + (label && c !== '=' ? ` ${label}` : '');
  return mergeFile('a.py', 'Conflict', {
    baseContent: lines(end, 'l1', 'l2', 'l3', 'l4', 'l5', 'l6', 'l7', 'l8', 'l9'),
    oursContent: lines(end, 'l1', 'O2', '<<<<<<< l3', 'o4', 'l5', 'l6', 'l7', 'O8', 'l9'),
    theirsContent: lines(end, 'l1', 'T2', 'l3', 'l4', 'l5', 't6', 'l7', 'T8a', 'T8b', 'l9'),
    mergedContent: lines(
      end,
      'l1',
      m('<'), 'O2', m('|'), 'l2', m('='), 'T2', m('>'),
      '<<<<<<< l3', 'o4', 'l5', 't6', 'l7',
      m('<'), 'O8', m('|'), 'l8', m('='), 'T8a', 'T8b', m('>'),
      'l9',
    ),
    blocks,
  });
}

describe('the text manual edit starts from, made from the block picks', () => {
  it.each([
    ['no block decided: the target\'s lines', [null, null], ['l1', 'O2', '<<<<<<< l3', 'o4', 'l5', 't6', 'l7', 'O8', 'l9']],
    ['no picks at all', null, ['l1', 'O2', '<<<<<<< l3', 'o4', 'l5', 't6', 'l7', 'O8', 'l9']],
    ['one decided, one undecided', ['theirs', null], ['l1', 'T2', '<<<<<<< l3', 'o4', 'l5', 't6', 'l7', 'O8', 'l9']],
    ['every block decided', ['base', 'both'], ['l1', 'l2', '<<<<<<< l3', 'o4', 'l5', 't6', 'l7', 'O8', 'T8a', 'T8b', 'l9']],
    ['the source\'s two lines', ['ours', 'theirs'], ['l1', 'O2', '<<<<<<< l3', 'o4', 'l5', 't6', 'l7', 'T8a', 'T8b', 'l9']],
  ] as const)('%s', (_name, picks, want) => {
    for (const end of ['\n', '\r\n']) {
      for (const label of ['', 'label']) {
        expect(textFromPicks(twoBlocks(end, label), picks as readonly (BlockPick | null)[] | null)).toBe(lines(end, ...want));
      }
    }
  });

  /** One conflict on the last line, which has no line end on any side. */
  function lastLine(end: string) {
    return mergeFile('a.txt', 'Conflict', {
      baseContent: `l1${end}l2`,
      oursContent: `l1${end}O2`,
      theirsContent: `l1${end}T2`,
      // The merge ends each section with a line end, as the markers do.
      mergedContent: `l1${end}<<<<<<<${end}O2${end}|||||||${end}l2${end}=======${end}T2${end}>>>>>>>${end}`,
      blocks: [{ base: side(2), ours: side(2), theirs: side(2) }],
    });
  }

  it.each([
    ['the target\'s line as it is', null, '\n', 'l1\nO2'],
    ['the source\'s', 'theirs', '\n', 'l1\nT2'],
    ['the base\'s', 'base', '\n', 'l1\nl2'],
    ['both, a line end between them', 'both', '\n', 'l1\nO2\nT2'],
    ['both, the line end the markers have', 'both', '\r\n', 'l1\r\nO2\r\nT2'],
  ] as const)('a last line without line end keeps %s', (_name, pick, end, want) => {
    expect(textFromPicks(lastLine(end), [pick])).toBe(want);
  });

  it('keeps a deletion on one side: a block without lines there', () => {
    const file = mergeFile('a.txt', 'Conflict', {
      baseContent: 'l1\nl2\nl3\n',
      oursContent: 'l1\nl3\n',
      theirsContent: 'l1\nT2\nl3\n',
      mergedContent: 'l1\n<<<<<<<\n|||||||\nl2\n=======\nT2\n>>>>>>>\nl3\n',
      blocks: [{ base: side(2), ours: side(2, 0), theirs: side(2) }],
    });
    expect(textFromPicks(file, [null])).toBe('l1\nl3\n');
    expect(textFromPicks(file, ['both'])).toBe('l1\nT2\nl3\n');
  });

  it.each([
    ['no merged text', { mergedContent: null }],
    ['blocks that are not in the merged text', { blocks: [{ base: side(3), ours: side(3), theirs: side(3) }] }],
    ['no blocks', { blocks: null }],
  ])('gives nothing for %s', (_name, change) => {
    expect(textFromPicks({ ...twoBlocks('\n', ''), ...change }, null)).toBeNull();
  });
});
