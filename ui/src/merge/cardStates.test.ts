// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../bridge/records';
import { mergeFile } from '../test/fixtures';
import { act, bulkSummary, cardOf, decideAll, NO_DECISIONS, type CardAction, type Decisions } from './cardStates';

const side = (line: number) => ({ line, count: 1 });

/** Two conflicts (lines 2 and 4) and a clean change of each line (the target's 6, the source's 8). */
const file = mergeFile('a.py', 'Conflict', {
  conflicts: 2,
  baseContent: 'l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n',
  oursContent: 'l1\nO2\nl3\nO4\nl5\no6\nl7\nl8\n',
  theirsContent: 'l1\nT2\nl3\nT4\nl5\nl6\nl7\nt8\n',
  mergedContent: 'l1\n<<<<<<<\nO2\n|||||||\nl2\n=======\nT2\n>>>>>>>\nl3\n<<<<<<<\nO4\n|||||||\nl4\n=======\nT4\n>>>>>>>\nl5\no6\nl7\nt8\n',
  blocks: [
    { base: side(2), ours: side(2), theirs: side(2) },
    { base: side(4), ours: side(4), theirs: side(4) },
  ],
  cleanFromOurs: 1,
  cleanFromTheirs: 1,
});

function play(actions: readonly CardAction[], start: Decisions = NO_DECISIONS, f: MergeFilePreview = file): Decisions {
  return actions.reduce((d, a) => act(d, f, a), start);
}

const blocks = (...picks: ('ours' | 'theirs' | 'both' | 'base' | null)[]) => ({
  path: 'a.py',
  choice: 'blocks',
  picks,
  content: null,
  contentBase64: null,
});
const merged = (content: string) => ({ path: 'a.py', choice: 'merged', content, contentBase64: null });

describe('a card\'s block picks across its views', () => {
  it.each<[string, CardAction[], string, unknown, unknown]>([
    [
      'back from version select: the picks and the resolution they make',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'pick', index: 1, pick: 'both' }, { kind: 'select' }, { kind: 'blocks' }],
      'blocks',
      ['theirs', 'both'],
      blocks('theirs', 'both'),
    ],
    [
      'version select drops the resolution, keeps the picks',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'select' }],
      'select',
      ['theirs', 'theirs'],
      undefined,
    ],
    [
      'back from a whole-file pick: the picks decide again',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }, { kind: 'blocks' }],
      'blocks',
      ['ours', 'ours'],
      blocks('ours', 'ours'),
    ],
    [
      'back from manual edit with one block undecided: shown, not a resolution',
      [{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'base' }, { kind: 'edit' }, { kind: 'blocks' }],
      'blocks',
      ['base', null],
      undefined,
    ],
    [
      'a click on By conflict while in it changes nothing',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'blocks' }],
      'blocks',
      ['ours', 'ours'],
      blocks('ours', 'ours'),
    ],
  ])('%s', (_name, actions, view, picks, resolution) => {
    const d = play(actions);
    expect(cardOf(d, 'a.py').view).toBe(view);
    expect(cardOf(d, 'a.py').picks?.picks).toEqual(picks);
    expect(d.resolutions['a.py']).toEqual(resolution);
  });

  it.each<[string, CardAction[], string]>([
    ['no picks: both lines\' clean changes, the target\'s lines', [], 'l1\nO2\nl3\nO4\nl5\no6\nl7\nt8\n'],
    ['after all from the source', [{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }], 'l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n'],
    ['one block decided, one not', [{ kind: 'blocks' }, { kind: 'pick', index: 1, pick: 'both' }], 'l1\nO2\nl3\nO4\nT4\nl5\no6\nl7\nt8\n'],
    ['after a whole-file pick of the source', [{ kind: 'pane', pane: 'theirs' }], 'l1\nO2\nl3\nO4\nl5\no6\nl7\nt8\n'],
    ['the base pane\'s text carries over', [{ kind: 'pane', pane: 'base' }], 'l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n'],
  ])('manual edit of a file with blocks starts from its merged text: %s', (_name, before, text) => {
    const d = play([...before, { kind: 'edit' }]);
    expect(d.resolutions['a.py']).toEqual(merged(text));
  });

  it('manual edit keeps the text typed, and starts from the picks again once emptied', () => {
    let d = play([{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'edit' }, { kind: 'type', text: 'mine\n' }, { kind: 'edit' }]);
    expect(d.resolutions['a.py']).toEqual(merged('mine\n'));
    d = play([{ kind: 'type', text: '' }, { kind: 'edit' }], d);
    expect(d.resolutions['a.py']).toEqual(merged('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n'));
  });

  it('manual edit of a file without blocks starts from the target\'s text, as before', () => {
    const plain = mergeFile('b.bin', 'Conflict', { blocks: null });
    expect(play([{ kind: 'pane', pane: 'theirs' }, { kind: 'edit' }], NO_DECISIONS, plain).resolutions['b.bin']).toEqual({
      path: 'b.bin',
      choice: 'merged',
      content: 'ours\n',
      contentBase64: null,
    });
  });
});

describe('the choice for every undecided file', () => {
  /** A file that a whole pick of one side drops clean changes of the other in. */
  const withClean = (path: string, fromOurs: number, fromTheirs: number, loaded = true): MergeFilePreview => ({
    ...file,
    path,
    cleanFromOurs: fromOurs,
    cleanFromTheirs: fromTheirs,
    ...(loaded ? {} : { baseContent: null, oursContent: null, theirsContent: null, mergedContent: null, baseSize: 10, oursSize: 10, theirsSize: 10, loaded: false }),
  });
  const files = [
    withClean('a.py', 1, 2),
    withClean('b.py', 3, 4),
    withClean('c.py', 5, 6, false),
    mergeFile('d.bin', 'Conflict', { blocks: null }),
  ];
  // b.py is decided by its picks, a.py by hand.
  const before = play([{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }], play([{ kind: 'pane', pane: 'base' }], NO_DECISIONS, files[0]!), files[1]!);

  // Of the undecided files only c.py has clean changes; d.bin was not merged as text.
  it.each([
    ['ours', 'the source\'s clean changes they drop', 6],
    ['theirs', 'the target\'s', 5],
  ] as const)('"%s" counts the files it decides and %s', (pick, _what, dropped) => {
    expect(bulkSummary(files, before.resolutions, pick)).toEqual({ files: 2, dropped, turned: 0 });
  });

  it('gives each undecided file the whole pick as its pane would, and leaves the decided ones', () => {
    const after = decideAll(before, files, 'theirs');
    expect(after.resolutions).toEqual({
      'a.py': before.resolutions['a.py'],
      'b.py': before.resolutions['b.py'],
      'c.py': { path: 'c.py', choice: 'theirs', content: null, contentBase64: null },
      'd.bin': { path: 'd.bin', choice: 'theirs', content: null, contentBase64: null },
    });
    expect(cardOf(after, 'c.py')).toMatchObject({ view: 'select', picked: 'theirs' });
    expect(cardOf(after, 'b.py')).toBe(cardOf(before, 'b.py'));
    expect(decideAll(after, files, 'ours')).toBe(after);
  });
});

describe('the choice for every undecided file where keeping it would clash with a folder', () => {
  // conf was changed by the target (3 changes) and deleted by the source, which made conf/ a
  // folder: keeping the target's file clashes, so only the source's side merges.
  const kept = mergeFile('conf', 'Conflict', {
    theirsContent: null,
    blocks: null,
    cleanFromOurs: 3,
    clash: { folder: 'conf', version: 'a'.repeat(64), choice: 'ours' },
  });
  const plain = mergeFile('z.txt', 'Conflict', { blocks: null });
  const files = [kept, plain];

  it.each([
    // Asked for the target, the clashing file turns to the source's side, deleting the target's changes.
    ['ours', { 'conf': 'theirs', 'z.txt': 'ours' }, { files: 2, dropped: 3, turned: 1 }],
    ['theirs', { 'conf': 'theirs', 'z.txt': 'theirs' }, { files: 2, dropped: 3, turned: 0 }],
  ] as const)('"%s" gives each file the side that merges', (side, picks, summary) => {
    expect(bulkSummary(files, {}, side)).toEqual(summary);
    const after = decideAll(NO_DECISIONS, files, side);
    for (const [path, pick] of Object.entries(picks)) {
      expect(after.resolutions[path]).toEqual({ path, choice: pick, content: null, contentBase64: null });
      expect(cardOf(after, path)).toMatchObject({ view: 'select', picked: pick });
    }
  });
});
