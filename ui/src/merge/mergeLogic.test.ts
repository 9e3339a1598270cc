import { describe, expect, it } from 'vitest';
import type { MergeFilePreview, MergePreview, MergeResolution } from '../bridge/records';
import {
  canEdit,
  cardHint,
  EDIT_MAX_SIDE_BYTES,
  editsWholeTexts,
  droppedChanges,
  executeArgs,
  executeDisabled,
  footerStatus,
  largestSideText,
  manualEditResolution,
  mergeCase,
  paneFirstPart,
  paneSelectable,
  paneSelected,
  paneSide,
  pickedSide,
  pickPane,
  unresolvedCount,
  type ExecuteGate,
} from './mergeLogic';
import { mergeFile } from '../test/fixtures';

const SRC = 's'.repeat(64);
const TGT = 't'.repeat(64);

const file = mergeFile;

function preview(files: MergeFilePreview[], extra: Partial<MergePreview> = {}): MergePreview {
  return {
    sourceHash: SRC,
    targetHash: TGT,
    mergeBase: 'b'.repeat(64),
    mergeBases: ['b'.repeat(64)],
    mergeBasesOverLimit: false,
    fastForward: false,
    alreadyMerged: false,
    files,
    autoMergedCount: files.filter((f) => f.status === 'AutoMerged').length,
    conflictCount: files.filter((f) => f.status === 'Conflict').length,
    ...extra,
  };
}

const ours = (path: string): MergeResolution => ({ path, choice: 'ours', content: null, contentBase64: null });
const merged = (path: string, content: string): MergeResolution => ({ path, choice: 'merged', content, contentBase64: null });

const twoConflicts = preview([file('a.txt', 'Conflict'), file('b.txt', 'AutoMerged'), file('c.txt', 'Conflict')]);

describe('merge cases', () => {
  it.each([
    ['fast-forward wins over already merged', preview([], { fastForward: true, alreadyMerged: true }), 'fastForward'],
    ['already merged', preview([], { alreadyMerged: true }), 'alreadyMerged'],
    ['clean', preview([file('b.txt', 'AutoMerged')]), 'clean'],
    ['conflicts', twoConflicts, 'conflicts'],
  ])('%s', (_name, p, expected) => {
    expect(mergeCase(p)).toBe(expected);
  });
});

describe('execute button', () => {
  const ready: ExecuteGate = {
    preview: twoConflicts,
    loading: false,
    executing: false,
    resolutions: { 'a.txt': ours('a.txt'), 'c.txt': ours('c.txt') },
    message: 'm',
    dirty: false,
    confirmed: false,
  };
  it.each<[string, Partial<ExecuteGate>, boolean]>([
    ['everything in place', {}, false],
    ['no preview', { preview: null }, true],
    ['loading', { loading: true }, true],
    ['executing', { executing: true }, true],
    ['one conflict unresolved', { resolutions: { 'a.txt': ours('a.txt') } }, true],
    ['blank description on a real merge', { message: '  \t' }, true],
    ['blank description on a fast-forward', { preview: preview([], { fastForward: true }), message: '' }, false],
    ['dirty without confirmation', { dirty: true }, true],
    ['dirty with confirmation', { dirty: true, confirmed: true }, false],
  ])('%s', (_name, change, disabled) => {
    expect(executeDisabled({ ...ready, ...change })).toBe(disabled);
  });
});

describe('footer status', () => {
  it.each([
    ['no preview', null, {}, { kind: 'none' }],
    ['one of two unresolved', twoConflicts, { 'a.txt': ours('a.txt') }, { kind: 'unresolved', n: 1 }],
    [
      'all resolved',
      twoConflicts,
      { 'a.txt': ours('a.txt'), 'c.txt': ours('c.txt') },
      { kind: 'ids', text: 'sssssss → ttttttt' },
    ],
  ])('%s', (_name, p, res, expected) => {
    expect(footerStatus(p, res)).toEqual(expected);
    expect(unresolvedCount(p, res)).toBe((expected as { n?: number }).n ?? 0);
  });
});

describe('merge call arguments', () => {
  it('sends the full ids, the trimmed description and allowDirty only when dirty', () => {
    const res = { 'a.txt': ours('a.txt') };
    expect(executeArgs(preview([file('a.txt', 'Conflict')]), res, '  hello ', false)).toEqual({
      source: SRC,
      target: TGT,
      resolutions: [ours('a.txt')],
      message: 'hello',
      allowDirty: undefined,
    });
    expect(executeArgs(preview([], { fastForward: true }), {}, 'ignored', true)).toEqual({
      source: SRC,
      target: TGT,
      resolutions: [],
      message: '',
      allowDirty: true,
    });
  });
});

describe('conflict card', () => {
  const f = file('a.txt', 'Conflict');
  const noBase = file('n.txt', 'Conflict', { baseContent: null });
  const binary = file('x.bin', 'Conflict', { oursContent: null, theirsContent: null });
  const emptyOurs = file('e.txt', 'Conflict', { oursContent: '' });

  it.each([
    ['base takes its text as merged content', 'base', merged('a.txt', 'base\n')],
    ['ours keeps the target', 'ours', ours('a.txt')],
    ['theirs takes the source', 'theirs', { path: 'a.txt', choice: 'theirs', content: null, contentBase64: null }],
  ] as const)('pick: %s', (_name, pane, expected) => {
    expect(pickPane(f, pane)).toEqual(expected);
  });

  it.each([
    ['after the base pane: the base text', f, merged('a.txt', 'base\n'), 'base\n'],
    ['after ours: the target text', f, ours('a.txt'), 'ours\n'],
    ['with an emptied editor: the target text', f, merged('a.txt', ''), 'ours\n'],
    ['with no resolution: the target text', f, undefined, 'ours\n'],
    ['empty target: the source text', emptyOurs, undefined, 'theirs\n'],
    ['edited text stays', f, merged('a.txt', 'mine'), 'mine'],
  ])('manual edit starts %s', (_name, file_, res, content) => {
    expect(manualEditResolution(file_, res)).toEqual(merged(file_.path, content));
  });

  it.each([
    ['resolved', f, ours('a.txt'), 'merge.selectedReady'],
    ['no base: added on both lines as text', noBase, undefined, 'merge.noBase'],
    ['no base and a binary side', file('m.bin', 'Conflict', { baseContent: null, theirsContent: null, theirsContentBase64: 'AAE=' }), undefined, 'merge.binaryNoBase'],
    ['both sides binary', binary, undefined, 'merge.binaryNoBase'],
    ['plain text conflict', f, undefined, 'merge.clickVersionHint'],
  ])('hint when %s', (_name, file_, res, hint) => {
    expect(cardHint(file_, res)).toBe(hint);
  });

  it.each([
    ['base with a base, select view', f, 'select', 'base', true],
    ['base without a base', noBase, 'select', 'base', false],
    ['binary ours is still selectable', binary, 'select', 'ours', true],
    ['nothing in the edit view', f, 'edit', 'theirs', false],
    ['base that holds conflicts of its own', file('m.txt', 'Conflict', { baseConflicted: true }), 'select', 'base', false],
    ['cut base that holds conflicts of its own', file('m.txt', 'Conflict', { baseConflicted: true, baseSize: 9, oursSize: 9, theirsSize: 9 }), 'select', 'base', false],
  ] as const)('selectable: %s', (_name, file_, view, pane, expected) => {
    expect(paneSelectable(file_, view, pane)).toBe(expected);
  });

  it.each([
    ['picked base', 'select', 'base', undefined, 'base', true],
    ['ours by resolution', 'select', null, ours('a.txt'), 'ours', true],
    ['base is never selected by a merged resolution alone', 'select', null, merged('a.txt', 'base\n'), 'base', false],
    ['nothing in the edit view', 'edit', 'ours', ours('a.txt'), 'ours', false],
  ] as const)('selected: %s', (_name, view, picked, res, pane, expected) => {
    expect(paneSelected(view, picked, res, pane)).toBe(expected);
  });
});

describe('what a whole-file pick drops', () => {
  // The target changed two places, one of them in conflict; the source three.
  const counted = file('notes.txt', 'Conflict', { blocks: [], cleanFromOurs: 1, cleanFromTheirs: 2 });
  it.each([
    ['the target drops the source\'s clean changes', counted, 'ours', [{ key: 'merge.dropsTheirs', n: 2 }]],
    ['the source drops the target\'s', counted, 'theirs', [{ key: 'merge.dropsOurs', n: 1 }]],
    ['the base drops both', counted, 'base', [{ key: 'merge.dropsTheirs', n: 2 }, { key: 'merge.dropsOurs', n: 1 }]],
    ['nothing picked', counted, null, []],
    ['nothing when the other side changed nothing cleanly', file('n.txt', 'Conflict', { blocks: [], cleanFromOurs: 3, cleanFromTheirs: 0 }), 'ours', []],
    ['nothing for a conflict that was not merged as text', file('x.bin', 'Conflict', { blocks: null }), 'base', []],
  ] as const)('%s', (_name, f, side, drops) => {
    expect(droppedChanges(f, side)).toEqual(drops);
  });

  // Deleted on one line, changed in three places on the other; whole, cut and not yet loaded.
  const deletedInTarget = file('gone.txt', 'Conflict', { oursContent: null, blocks: null, cleanFromOurs: 0, cleanFromTheirs: 3 });
  const deletedInSource = file('gone.txt', 'Conflict', { theirsContent: null, blocks: null, cleanFromOurs: 3, cleanFromTheirs: 0 });
  const cutSizes = { baseSize: 1_500_000, oursSize: null, theirsSize: 1_500_100 };
  const deletedCut = file('gone.log', 'Conflict', { oursContent: null, ...cutSizes, blocks: null, cleanFromOurs: 0, cleanFromTheirs: 3 });
  const unloaded = { ...deletedCut, baseContent: null, theirsContent: null, loaded: false } as MergeFilePreview;
  it.each([
    ['the deleting target drops the file and the source\'s changes', deletedInTarget, 'ours', [{ key: 'merge.dropsDeletes', n: 3 }]],
    ['the deleting source drops the target\'s', deletedInSource, 'theirs', [{ key: 'merge.dropsDeletesTarget', n: 3 }]],
    ['a cut record', deletedCut, 'ours', [{ key: 'merge.dropsDeletes', n: 3 }]],
    ['a record not loaded yet', unloaded, 'ours', [{ key: 'merge.dropsDeletes', n: 3 }]],
    ['keeping the changed side drops nothing', deletedInTarget, 'theirs', []],
    ['keeping the base drops nothing it can count', deletedInTarget, 'base', []],
    ['a binary side is not deleted', { ...deletedInTarget, oursContentBase64: 'AA==' }, 'ours', []],
    ['a cut binary side is not deleted', { ...deletedCut, oursSize: 10 }, 'ours', []],
    ['a changed side without a count (binary) gives no number', { ...deletedInTarget, cleanFromTheirs: 0 }, 'ours', []],
  ] as const)('a deletion: %s', (_name, f, side, drops) => {
    expect(droppedChanges(f as MergeFilePreview, side)).toEqual(drops);
  });

  it.each([
    ['a picked pane', 'select', 'base', undefined, 'base'],
    ['a resolution of a side', 'select', null, ours('a.txt'), 'ours'],
    ['a cut base kept by choice', 'select', null, { path: 'a', choice: 'base', content: null, contentBase64: null }, 'base'],
    ['typed text is no side', 'select', null, merged('a.txt', 'x'), null],
    ['the edit view', 'edit', null, ours('a.txt'), null],
    ['the view by conflict', 'blocks', null, { path: 'a', choice: 'blocks', picks: ['ours'], content: null, contentBase64: null }, null],
  ] as const)('the side kept: %s', (_name, view, picked, res, side) => {
    expect(pickedSide(view, picked, res)).toBe(side);
  });
});

describe('a cut record', () => {
  // A big log cut on all three sides, and a big binary whose sides carry nothing but sizes.
  const log = file('big.log', 'Conflict', {
    baseContent: 'b\n'.repeat(10),
    oursContent: 'o\n'.repeat(10),
    theirsContent: 't\n'.repeat(10),
    baseSize: 7_000_000,
    oursSize: 7_000_100,
    theirsSize: 20,
  });
  const movie = file('movie.mp4', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 100 * 1024 * 1024,
    oursSize: 100 * 1024 * 1024,
    theirsSize: 100 * 1024 * 1024 + 1,
  });
  const added = file('new.log', 'Conflict', { baseContent: null, baseSize: null, oursSize: 3_000_000, theirsSize: 3_000_000 });
  const whole = file('a.txt', 'Conflict');

  it.each([
    ['the log keeps its stored base', log, 'base', { path: 'big.log', choice: 'base', content: null, contentBase64: null }],
    ['the binary keeps its stored base', movie, 'base', { path: 'movie.mp4', choice: 'base', content: null, contentBase64: null }],
    ['ours stays ours', log, 'ours', ours('big.log')],
    ['theirs stays theirs', movie, 'theirs', { path: 'movie.mp4', choice: 'theirs', content: null, contentBase64: null }],
    ['a whole file still sends the base text as merged content', whole, 'base', merged('a.txt', 'base\n')],
  ] as const)('pick: %s', (_name, f, pane, expected) => {
    expect(pickPane(f, pane)).toEqual(expected);
  });

  it.each([
    ['a cut text', log, false],
    ['a cut binary', movie, false],
    ['a whole text', whole, true],
  ])('manual edit of %s: %s', (_name, f, expected) => {
    expect(canEdit(f)).toBe(expected);
  });

  // Past the editor's bound on any one side; at the bound exactly; a side deleted on one line.
  const pastBound = file('bigger.log', 'Conflict', { ...log, path: 'bigger.log', theirsSize: EDIT_MAX_SIDE_BYTES + 1 });
  const atBound = file('bound.log', 'Conflict', { ...log, path: 'bound.log', baseSize: EDIT_MAX_SIDE_BYTES, oursSize: EDIT_MAX_SIDE_BYTES });
  const deleted = file('gone.log', 'Conflict', { ...log, path: 'gone.log', theirsContent: null, theirsSize: null });
  const onlyBase = file('base.log', 'Conflict', { ...log, path: 'base.log', oursContent: null, oursSize: null, theirsContent: null, theirsSize: null });

  it.each([
    ['a cut text', log, true],
    ['a cut text at the bound', atBound, true],
    ['a cut text with a side past the bound', pastBound, false],
    ['a cut text deleted on one line', deleted, true],
    ['a cut text with only its base', onlyBase, false],
    ['a cut binary', movie, false],
    ['a whole text, edited as it is', whole, false],
  ])('manual edit of %s from its whole texts: %s', (_name, f, expected) => {
    expect(editsWholeTexts(f)).toBe(expected);
  });

  it.each([
    ['a binary base named by its size', movie, true],
    ['no base at all', added, false],
  ])('the base pane of %s is selectable: %s', (_name, f, expected) => {
    expect(paneSelectable(f, 'select', 'base')).toBe(expected);
  });

  // Conflicting parts of a big log in place of its first parts.
  const parts = file('parts.log', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 2_100_000,
    oursSize: 2_100_010,
    theirsSize: 2_100_020,
    regions: [{ base: { line: 5, text: 'b\n' }, ours: { line: 5, text: 'o\n' }, theirs: { line: 5, text: 't\n' } }],
    regionsLeftOut: 0,
    lineCounts: { base: 40_000, ours: 40_000, theirs: 40_000 },
  });
  // A text that became binary on one side, and a text side too large to be read for the page.
  const turnedBinary = file('doc.txt', 'Conflict', { ...log, path: 'doc.txt', theirsContent: null });
  const huge = file('huge.log', 'Conflict', { ...log, path: 'huge.log', oursContent: null, oursSize: 300 * 1024 * 1024 });

  // The same with each side past the editor's bound.
  const huger = (f: MergeFilePreview) => ({ ...f, baseSize: 17_000_000, oursSize: 17_000_100, theirsSize: 17_000_200 });

  it.each([
    ['a cut text', log, undefined, 'merge.clickVersionHint'],
    ['a cut text, resolved', log, ours('big.log'), 'merge.selectedReady'],
    ['a cut text shown by its conflicting parts', parts, undefined, 'merge.clickVersionHint'],
    ['a cut text added on both lines', added, undefined, 'merge.noBase'],
  ])('offers manual edit of %s', (_name, f, res, hint) => {
    expect(cardHint(f, res)).toBe(hint);
  });

  it.each([
    ['a cut text', huger(log), undefined, 'merge.cutNoEdit'],
    ['a cut text, resolved', huger(log), ours('big.log'), 'merge.cutNoEdit'],
    ['a cut text shown by its conflicting parts', huger(parts), undefined, 'merge.cutNoEdit'],
    ['a cut binary', movie, undefined, 'merge.binaryNoEdit'],
    ['a cut binary, resolved', movie, ours('movie.mp4'), 'merge.binaryNoEdit'],
    ['a cut text with one binary side', turnedBinary, undefined, 'merge.binaryNoEdit'],
    ['a cut text with a side too large to read', huge, undefined, 'merge.cutNoEdit'],
  ])('says why %s cannot be edited', (_name, f, res, hint) => {
    expect(cardHint(f, res)).toBe(hint);
  });

  it('names its largest side', () => {
    expect(largestSideText(log)).toBe('6.68 MiB');
    expect(largestSideText(movie)).toBe('100.0 MiB');
  });

  it.each([
    ['a cut text side', log, 'ours', { kind: 'text', text: 'o\n'.repeat(10) }],
    ['a cut binary side, by its size', movie, 'theirs', { kind: 'binary', size: 100 * 1024 * 1024 + 1 }],
    ['a cut side that is absent', added, 'base', { kind: 'missing' }],
    ['a cut side too large to read', huge, 'ours', { kind: 'unread', size: 300 * 1024 * 1024 }],
    ['a side of conflicting parts', parts, 'base', { kind: 'regions' }],
    ['the deleted side of a cut file changed on the other line, beside its parts', { ...parts, theirsSize: null }, 'theirs', { kind: 'missing' }],
    ['a whole binary side, by its decoded bytes', file('x.bin', 'Conflict', { oursContent: null, oursContentBase64: 'AAECAwQ=' }), 'ours', { kind: 'binary', size: 5 }],
    ['a whole binary side of two bytes', file('x.bin', 'Conflict', { baseContent: null, baseContentBase64: 'AAE=' }), 'base', { kind: 'binary', size: 2 }],
    ['a whole binary side of one byte', file('x.bin', 'Conflict', { baseContent: null, baseContentBase64: 'AA==' }), 'base', { kind: 'binary', size: 1 }],
    ['a whole empty binary side', file('x.bin', 'Conflict', { theirsContent: null, theirsContentBase64: '' }), 'theirs', { kind: 'binary', size: 0 }],
    ['a whole side that is absent', file('x.bin', 'Conflict', { theirsContent: null }), 'theirs', { kind: 'missing' }],
  ] as const)('pane side: %s', (_name, f, pane, expected) => {
    expect(paneSide(f, pane)).toEqual(expected);
  });

  it.each([
    ['a cut side', log, 'ours', { shown: '20 B', size: '6.68 MiB' }],
    ['a side that came whole', log, 'theirs', null],
    ['a side without text', movie, 'base', null],
    ['a whole record', whole, 'ours', null],
  ] as const)('first-part note of %s', (_name, f, pane, expected) => {
    expect(paneFirstPart(f, pane)).toEqual(expected);
  });

  it('shows a base picked by its resolution, and sends it as the choice', () => {
    const base = pickPane(log, 'base');
    expect(paneSelected('select', null, base, 'base')).toBe(true);
    expect(executeArgs(preview([log]), { 'big.log': base }, 'm', false).resolutions).toEqual([base]);
  });
});
