// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../../bridge/records';
import { mergeFile } from '../../test/fixtures';
import { act, bulkSummary, cardOf, decideAll, editorText, NO_DECISIONS, type CardAction, type Decisions } from './cardStates';
import { decisionOf, type DecisionKind } from './decision';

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
      'version select keeps the picks and the resolution they make',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'select' }],
      'select',
      ['theirs', 'theirs'],
      blocks('theirs', 'theirs'),
    ],
    [
      'back from a whole-file pick: the picks show, the pick still decides',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }, { kind: 'blocks' }],
      'blocks',
      ['ours', 'ours'],
      { path: 'a.py', choice: 'theirs', content: null, contentBase64: null },
    ],
    [
      'back from a whole-file pick, a block picked again: the picks decide',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }, { kind: 'blocks' }, { kind: 'pick', index: 1, pick: 'ours' }],
      'blocks',
      ['ours', 'ours'],
      blocks('ours', 'ours'),
    ],
    [
      'back from typed text, "use these picks": the picks decide',
      [{ kind: 'blocks' }, { kind: 'all', pick: 'both' }, { kind: 'edit' }, { kind: 'type', text: 'x\n' }, { kind: 'blocks' }, { kind: 'usePicks' }],
      'blocks',
      ['both', 'both'],
      blocks('both', 'both'),
    ],
    [
      'a block picked while a whole-file pick decides: stored, the pick still decides',
      [{ kind: 'pane', pane: 'ours' }, { kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'theirs' }],
      'blocks',
      ['theirs', null],
      { path: 'a.py', choice: 'ours', content: null, contentBase64: null },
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
    ['after a whole-file pick of the source: its whole text', [{ kind: 'pane', pane: 'theirs' }], 'l1\nT2\nl3\nT4\nl5\nl6\nl7\nt8\n'],
    ['after a whole-file pick of the target: its whole text', [{ kind: 'pane', pane: 'ours' }], 'l1\nO2\nl3\nO4\nl5\no6\nl7\nl8\n'],
    ['a block picked, then the source\'s pane: its whole text', [{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'both' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }], 'l1\nT2\nl3\nT4\nl5\nl6\nl7\nt8\n'],
    ['the base pane\'s text carries over', [{ kind: 'pane', pane: 'base' }], 'l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\n'],
  ])('manual edit opens with the text the file will be written with: %s', (_name, before, text) => {
    const d = play([...before, { kind: 'edit' }]);
    expect(shown(d)).toBe(text);
    // Looking at the editor decides nothing; "use this text" does.
    expect(d.resolutions['a.py']).toEqual(play(before).resolutions['a.py']);
    expect(play([{ kind: 'useText' }], d).resolutions['a.py']).toEqual(merged(text));
  });

  it('manual edit keeps the text typed, also emptied, and starts again from the picks only when asked', () => {
    let d = play([{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'edit' }, { kind: 'type', text: 'mine\n' }, { kind: 'select' }, { kind: 'edit' }]);
    expect(d.resolutions['a.py']).toEqual(merged('mine\n'));
    d = play([{ kind: 'type', text: '' }, { kind: 'blocks' }, { kind: 'edit' }], d);
    expect(shown(d)).toBe('');
    expect(d.resolutions['a.py']).toEqual(merged(''));
    // The text typed decides: starting again puts the picks' text in its place, as the result.
    d = play([{ kind: 'restart' }], d);
    expect(shown(d)).toBe('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n');
    expect(d.resolutions['a.py']).toEqual(merged('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n'));
  });

  it('typed text that no longer decides is kept aside: the editor shows the picks that decide', () => {
    let d = play([{ kind: 'edit' }, { kind: 'type', text: 'mine\n' }, { kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'edit' }]);
    expect(d.resolutions['a.py']).toEqual(blocks('theirs', 'theirs'));
    expect(shown(d)).toBe('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n');
    expect(cardOf(d, 'a.py').typed).toBe('mine\n');
    d = play([{ kind: 'restart' }], d);
    expect(d.resolutions['a.py']).toEqual(blocks('theirs', 'theirs'));
    expect(cardOf(d, 'a.py').typed).toBeNull();
    expect(shown(d)).toBe('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n');
    d = play([{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'ours' }, { kind: 'edit' }], d);
    expect(shown(d)).toBe('l1\nO2\nl3\nT4\nl5\no6\nl7\nt8\n');
  });

  it('manual edit of a file without blocks opens with the side picked, else the target\'s text', () => {
    const plain = mergeFile('b.bin', 'Conflict', { blocks: null });
    const d = play([{ kind: 'pane', pane: 'theirs' }, { kind: 'edit' }], NO_DECISIONS, plain);
    expect(editorText(plain, cardOf(d, 'b.bin'), d.resolutions['b.bin'])).toBe('theirs\n');
    expect(d.resolutions['b.bin']?.choice).toBe('theirs');
    const fresh = play([{ kind: 'edit' }], NO_DECISIONS, plain);
    expect(editorText(plain, cardOf(fresh, 'b.bin'), fresh.resolutions['b.bin'])).toBe('ours\n');
  });
});

/** The block picks stored for a.py; null while it has none. */
function storedPicks(d: Decisions) {
  const picks = cardOf(d, 'a.py').picks;
  return picks && picks.decided > 0 ? picks.picks : null;
}

/** What the editor of a.py shows. */
function shown(d: Decisions): string {
  return editorText(file, cardOf(d, 'a.py'), d.resolutions['a.py']);
}

describe('a decision stands through every view', () => {
  const views: CardAction[] = [{ kind: 'select' }, { kind: 'edit' }, { kind: 'blocks' }];
  // Every order of the three views, each twice over, so each switch is made from each view.
  const tours: CardAction[][] = [
    [views[0]!, views[1]!, views[2]!, views[0]!, views[2]!, views[1]!, views[0]!],
    [views[1]!, views[0]!, views[2]!, views[1]!, views[2]!, views[0]!, views[1]!],
    [views[2]!, views[1]!, views[0]!, views[2]!, views[0]!, views[1]!, views[2]!],
  ];
  const makers: [string, CardAction[], DecisionKind][] = [
    ['nothing', [], 'none'],
    ['the target\'s pane', [{ kind: 'pane', pane: 'ours' }], 'ours'],
    ['the source\'s pane', [{ kind: 'pane', pane: 'theirs' }], 'theirs'],
    ['the base pane', [{ kind: 'pane', pane: 'base' }], 'base'],
    ['every block picked', [{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'base' }, { kind: 'pick', index: 1, pick: 'both' }], 'blocks'],
    ['one block of two picked', [{ kind: 'blocks' }, { kind: 'pick', index: 1, pick: 'theirs' }], 'none'],
    ['typed text', [{ kind: 'edit' }, { kind: 'type', text: 'by hand\n' }], 'edit'],
    ['the editor\'s text used', [{ kind: 'edit' }, { kind: 'useText' }], 'edit'],
    ['typed text, then a pane', [{ kind: 'edit' }, { kind: 'type', text: 't\n' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }], 'theirs'],
    ['picks, then typed text', [{ kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'edit' }, { kind: 'type', text: 't\n' }], 'edit'],
  ];
  const cases = makers.flatMap(([name, actions, kind]) => tours.map((tour, k) => [`${name}, tour ${k + 1}`, actions, kind, tour] as const));

  it.each(cases)('%s', (_name, actions, kind, tour) => {
    const before = play(actions);
    expect(decisionOf(before, file)).toBe(kind);
    let d = before;
    for (const view of tour) {
      d = act(d, file, view);
      expect(d.resolutions['a.py']).toBe(before.resolutions['a.py']);
      expect(decisionOf(d, file)).toBe(kind);
      expect(storedPicks(d)).toEqual(storedPicks(before));
      expect(cardOf(d, 'a.py').typed).toBe(cardOf(before, 'a.py').typed);
    }
  });
});

describe('what another act leaves stored', () => {
  it('typed text stays through a pane and the picks, and decides again by typing or "use this text"', () => {
    let d = play([{ kind: 'edit' }, { kind: 'type', text: 'kept\n' }, { kind: 'select' }, { kind: 'pane', pane: 'ours' }, { kind: 'edit' }]);
    expect(decisionOf(d, file)).toBe('ours');
    // The editor shows what will be written; the text typed waits aside.
    expect(shown(d)).toBe('l1\nO2\nl3\nO4\nl5\no6\nl7\nl8\n');
    expect(play([{ kind: 'useText' }], d).resolutions['a.py']).toEqual(merged('kept\n'));
    d = play([{ kind: 'blocks' }, { kind: 'all', pick: 'theirs' }, { kind: 'edit' }], d);
    expect(decisionOf(d, file)).toBe('blocks');
    expect(shown(d)).toBe('l1\nT2\nl3\nT4\nl5\no6\nl7\nt8\n');
    d = play([{ kind: 'type', text: 'kept\nmore\n' }], d);
    expect(d.resolutions['a.py']).toEqual(merged('kept\nmore\n'));
    expect(cardOf(d, 'a.py').picks?.picks).toEqual(['theirs', 'theirs']);
  });

  it('the base pane\'s pick gives way to typed text, and its pane is no longer shown picked', () => {
    const d = play([{ kind: 'pane', pane: 'base' }, { kind: 'edit' }, { kind: 'type', text: 'own\n' }, { kind: 'select' }]);
    expect(decisionOf(d, file)).toBe('edit');
    expect(cardOf(d, 'a.py').picked).toBeNull();
  });

  it('a view switch changes nothing at all where the card already shows it', () => {
    const d = play([{ kind: 'pane', pane: 'ours' }]);
    expect(act(d, file, { kind: 'select' })).toBe(d);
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
    expect(bulkSummary(files, before, pick)).toEqual({ files: 2, partly: 0, dropped, turned: 0 });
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
    ['ours', { 'conf': 'theirs', 'z.txt': 'ours' }, { files: 2, partly: 0, dropped: 3, turned: 1 }],
    ['theirs', { 'conf': 'theirs', 'z.txt': 'theirs' }, { files: 2, partly: 0, dropped: 3, turned: 0 }],
  ] as const)('"%s" gives each file the side that merges', (side, picks, summary) => {
    expect(bulkSummary(files, NO_DECISIONS, side)).toEqual(summary);
    const after = decideAll(NO_DECISIONS, files, side);
    for (const [path, pick] of Object.entries(picks)) {
      expect(after.resolutions[path]).toEqual({ path, choice: pick, content: null, contentBase64: null });
      expect(cardOf(after, path)).toMatchObject({ view: 'select', picked: pick });
    }
  });
});

describe('the choice for every undecided file over partly decided ones', () => {
  const files = ['a.py', 'b.py', 'c.py', 'd.py'].map((path) => ({ ...file, path }));
  // a.py: one block of two picked; b.py: nothing; c.py: one block picked, then the target's pane;
  // d.py: a block picked, then typed text.
  let before = play([{ kind: 'blocks' }, { kind: 'pick', index: 1, pick: 'both' }], NO_DECISIONS, files[0]!);
  before = play([{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'base' }, { kind: 'select' }, { kind: 'pane', pane: 'ours' }], before, files[2]!);
  before = play([{ kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'base' }, { kind: 'edit' }, { kind: 'type', text: 'd\n' }], before, files[3]!);

  it.each(['ours', 'theirs'] as const)('counts the undecided and the partly decided files apart: %s', (side) => {
    // b.py's whole pick drops one clean change of the other line; a.py's picks keep both lines'.
    expect(bulkSummary(files, before, side)).toEqual({ files: 1, partly: 1, dropped: 1, turned: 0 });
  });

  it.each([
    ['ours', ['ours', 'both']],
    ['theirs', ['theirs', 'both']],
  ] as const)('"%s" completes the partly decided file\'s picks and decides the rest whole', (side, aPicks) => {
    const after = decideAll(before, files, side);
    expect(after.resolutions['a.py']).toEqual({ path: 'a.py', choice: 'blocks', picks: aPicks, content: null, contentBase64: null });
    expect(decisionOf(after, files[0]!)).toBe('blocks');
    expect(after.resolutions['b.py']).toEqual({ path: 'b.py', choice: side, content: null, contentBase64: null });
    expect(after.resolutions['c.py']).toBe(before.resolutions['c.py']);
    expect(after.resolutions['d.py']).toBe(before.resolutions['d.py']);
    expect(cardOf(after, 'c.py')).toBe(cardOf(before, 'c.py'));
    expect(cardOf(after, 'a.py').view).toBe('blocks');
  });
});

describe('a record carried cut in the editor', () => {
  // The whole record was fetched for the editor; the card may later hand its acts the cut one,
  // whose texts are first parts only.
  const cut: MergeFilePreview = { ...file, mergedContent: null, oursContent: 'A\n', theirsContent: 'T\n', baseContent: 'a\n', baseSize: 2e6, oursSize: 2e6, theirsSize: 2e6 };

  it.each<[string, CardAction]>([
    ['rebuilding from the picks', { kind: 'restart' }],
    ['using the text shown', { kind: 'useText' }],
  ])('ignores %s rather than deciding the file by a first part', (_name, action) => {
    const typed = play([{ kind: 'edit' }, { kind: 'type', text: 'typed over the whole text\n' }, { kind: 'select' }, { kind: 'pane', pane: 'theirs' }, { kind: 'edit' }]);
    expect(act(typed, cut, action)).toBe(typed);
  });
});
