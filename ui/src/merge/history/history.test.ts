// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { mergeFile } from '../../test/fixtures';
import { cardOf, type CardAction } from '../cards/cardStates';
import { decisionOf } from '../cards/decision';
import { actOn, decideAllOn, nextRedo, nextUndo, NO_JOURNAL, redo, undo, type Journal } from './history';
import { historyTip } from './stepWords';

const side = (line: number) => ({ line, count: 1 });

/** Two conflicts, at lines 2 and 4. */
function textFile(path: string): MergeFilePreview {
  return mergeFile(path, 'Conflict', {
    conflicts: 2,
    baseContent: 'l1\nl2\nl3\nl4\nl5\n',
    oursContent: 'l1\nO2\nl3\nO4\nl5\n',
    theirsContent: 'l1\nT2\nl3\nT4\nl5\n',
    mergedContent: null,
    blocks: [
      { base: side(2), ours: side(2), theirs: side(2) },
      { base: side(4), ours: side(4), theirs: side(4) },
    ],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
  });
}

const a = textFile('a.py');
const b = textFile('b.py');
/** Keeping it as the target has it clashes with a folder of the source. */
const clashing = mergeFile('letters', 'Conflict', { clash: { choice: 'ours', folder: 'letters', version: 'a'.repeat(64) } });
const files = [a, b, clashing];

function play(j: Journal, f: MergeFilePreview, ...actions: CardAction[]): Journal {
  return actions.reduce((at, action) => actOn(at, f, action), j);
}

/** A journal where each of the two text files holds something of each kind: picks, typed text, a view. */
function busy(): Journal {
  let j = play(NO_JOURNAL, a, { kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'theirs' });
  j = play(j, b, { kind: 'edit' }, { kind: 'type', text: 'mine\n' }, { kind: 'type', text: 'mine, more\n' });
  return j;
}

describe('the merge dialog history', () => {
  const same = (j: Journal) => j;
  it.each<[string, (j: Journal) => Journal, (j: Journal) => Journal, string]>([
    ['a pane pick', (j) => play(j, a, { kind: 'select' }), (j) => play(j, a, { kind: 'pane', pane: 'ours' }), 'Undo: a.py → the target'],
    ['a block pick', same, (j) => play(j, a, { kind: 'pick', index: 1, pick: 'both' }), 'Undo: conflict 2 of a.py → both sides'],
    ["a card's All from", same, (j) => play(j, a, { kind: 'all', pick: 'ours' }), 'Undo: the undecided conflicts of a.py → the target'],
    [
      "a card's All from replacing every pick",
      (j) => play(j, a, { kind: 'all', pick: 'ours' }),
      (j) => play(j, a, { kind: 'all', pick: 'theirs', replace: true }),
      'Undo: every conflict of a.py → the source',
    ],
    ['the bulk choice', same, (j) => decideAllOn(j, files, 'theirs'), 'Undo: all undecided files → the source (2 files)'],
    ['typing', (j) => play(j, a, { kind: 'pick', index: 1, pick: 'ours' }), (j) => play(j, b, { kind: 'type', text: 'mine, and more\n' }), 'Undo: typing in b.py'],
    ['"Use this text"', (j) => play(j, a, { kind: 'edit' }), (j) => play(j, a, { kind: 'useText' }), 'Undo: a.py → the text in the editor'],
    [
      '"Use these picks"',
      (j) => play(j, b, { kind: 'blocks' }, { kind: 'all', pick: 'ours' }, { kind: 'edit' }, { kind: 'type', text: 'x\n' }, { kind: 'blocks' }),
      (j) => play(j, b, { kind: 'usePicks' }),
      'Undo: b.py → its conflict picks',
    ],
    ['"Start again from the picks"', same, (j) => play(j, b, { kind: 'restart' }), 'Undo: b.py started again from the picks'],
    ['the clash proposal', same, (j) => play(j, clashing, { kind: 'pane', pane: 'theirs' }), 'Undo: letters → the source'],
  ])('undoes and redoes %s exactly, the rest kept', (_name, prepare, doIt, tip) => {
    setLanguage('en-US');
    const before = prepare(busy());
    const after = doIt(before);
    expect(after.decisions).not.toEqual(before.decisions);
    expect(historyTip('undo', nextUndo(after))).toBe(tip);
    const back = undo(after);
    // Every file as it was: decisions, picks, typed text and each card's view.
    expect(back.decisions).toEqual(before.decisions);
    for (const f of files) {
      expect(cardOf(back.decisions, f.path)).toBe(cardOf(before.decisions, f.path));
    }
    expect(historyTip('redo', nextRedo(back))).toBe(tip.replace('Undo', 'Redo'));
    const again = redo(back);
    expect(again.decisions).toEqual(after.decisions);
    // And back through the whole history to nothing decided, then forward to the end.
    let j = again;
    while (nextUndo(j)) {
      j = undo(j);
    }
    expect(j.decisions.resolutions).toEqual({});
    expect(files.map((f) => cardOf(j.decisions, f.path)).filter((c) => c.typed !== null || (c.picks?.decided ?? 0) > 0)).toEqual([]);
    while (nextRedo(j)) {
      j = redo(j);
    }
    expect(j.decisions).toEqual(after.decisions);
  });

  it('takes the bulk choice as one step, however many files it decided', () => {
    const many = Array.from({ length: 300 }, (_, i) => textFile(`f${i}.py`));
    let j = play(NO_JOURNAL, many[7]!, { kind: 'pane', pane: 'ours' });
    j = play(j, many[9]!, { kind: 'blocks' }, { kind: 'pick', index: 0, pick: 'both' });
    const before = j;
    j = decideAllOn(j, many, 'theirs');
    expect(many.filter((f) => decisionOf(j.decisions, f) === 'none')).toEqual([]);
    expect(decisionOf(j.decisions, many[7]!)).toBe('ours');
    expect(historyTip('undo', nextUndo(j))).toBe('Undo: all undecided files → the source (299 files)');
    j = undo(j);
    expect(j.decisions).toEqual(before.decisions);
    expect(historyTip('undo', nextUndo(j))).toBe('Undo: conflict 1 of f9.py → both sides');
  });

  it('keeps one step for a run of typing, and typed text across other acts undone', () => {
    let j = play(NO_JOURNAL, a, { kind: 'edit' }, { kind: 'type', text: 'm' }, { kind: 'type', text: 'mi' }, { kind: 'type', text: 'mine\n' });
    j = play(j, a, { kind: 'select' }, { kind: 'pane', pane: 'theirs' });
    expect(decisionOf(j.decisions, a)).toBe('theirs');
    j = undo(j);
    expect(decisionOf(j.decisions, a)).toBe('edit');
    expect(cardOf(j.decisions, a.path)).toMatchObject({ view: 'select', typed: 'mine\n' });
    expect(j.decisions.resolutions['a.py']?.content).toBe('mine\n');
    j = undo(j);
    expect(j.decisions).toEqual(play(NO_JOURNAL, a, { kind: 'edit' }).decisions);
    expect(nextUndo(j)).toBeNull();
    j = redo(redo(j));
    expect(decisionOf(j.decisions, a)).toBe('theirs');
    expect(cardOf(j.decisions, a.path).typed).toBe('mine\n');
  });

  it('drops what was undone once another act is done, and records no view switch', () => {
    let j = play(NO_JOURNAL, a, { kind: 'pane', pane: 'ours' }, { kind: 'pane', pane: 'theirs' });
    j = undo(j);
    j = play(j, a, { kind: 'edit' }, { kind: 'select' }, { kind: 'blocks' });
    expect(nextRedo(j)).not.toBeNull();
    j = play(j, b, { kind: 'pane', pane: 'base' });
    expect(nextRedo(j)).toBeNull();
    expect(redo(j)).toBe(j);
    // Acts that change nothing leave no step.
    const same = play(j, b, { kind: 'pane', pane: 'base' });
    expect(same.done).toBe(j.done);
  });

  it('names each step in Chinese too', () => {
    setLanguage('zh-CN');
    const j = decideAllOn(play(NO_JOURNAL, a, { kind: 'blocks' }, { kind: 'pick', index: 1, pick: 'ours' }), files, 'ours');
    expect(historyTip('undo', nextUndo(j))).toBe('撤销：所有未处理的文件 → 目标版本（3 个文件）');
    expect(historyTip('redo', nextRedo(undo(j)))).toBe('重做：所有未处理的文件 → 目标版本（3 个文件）');
    expect(historyTip('undo', nextUndo(undo(j)))).toBe('撤销：第 2 个冲突（a.py）→ 目标版本');
    expect(historyTip('redo', nextRedo(j))).toBe('没有可重做的操作');
    setLanguage('en-US');
  });
});
