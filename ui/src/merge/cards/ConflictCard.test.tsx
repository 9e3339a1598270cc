import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MergeFilePreview, MergeResolution } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../../stores/repository';
import { useSettingsStore } from '../../stores/settings';
import { graph, mergeFile, node } from '../../test/fixtures';
import { click, render, type Rendered } from '../../test/render';
import { FRESH_CARD, type CardAction } from './cardStates';
import { ConflictCard } from './ConflictCard';
import { MergeBasesContext, MergeBasesOverLimitContext } from '../useVersionNames';

const id = (c: string) => c.repeat(64);
// Versions 1 to 6 of the graph, numbered by age.
const V = ['1', '2', '3', '4', '5', '6'].map((c) => id(c));

let view: Rendered | null = null;
const onAct = vi.fn<(file: MergeFilePreview, action: CardAction) => void>();

beforeEach(() => {
  setLanguage('en-US');
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', tree: graph(V.map((v, i) => node(v, 100 + i))) });
  onAct.mockClear();
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  localStorage.clear();
});

async function show(file: MergeFilePreview, bases: readonly string[] = [id('9')], language = 'en-US') {
  setLanguage(language);
  useSettingsStore.setState({ language });
  view = await render(
    <MergeBasesContext.Provider value={bases}>
      <ConflictCard file={file} resolution={undefined} state={FRESH_CARD} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />
    </MergeBasesContext.Provider>,
  );
  return view;
}

describe('a file whose keeping would clash with a folder', () => {
  // conf changed on one line and deleted on the other, whose version 3 holds the folder conf/.
  const clashing = (choice: 'ours' | 'theirs', version = V[2]!) =>
    mergeFile('conf', 'Conflict', {
      [choice === 'ours' ? 'theirsContent' : 'oursContent']: null,
      blocks: null,
      clash: { folder: 'conf', version, choice },
    });

  it.each([
    [
      'the target keeps it',
      clashing('ours'),
      'en-US',
      "Keeping this file clashes with the folder conf/ of Version 3: use the source's side, or rename the file on the target's line first.",
      "Use the source's side",
      'ours',
    ],
    [
      'the source keeps it',
      clashing('theirs'),
      'en-US',
      "Keeping this file clashes with the folder conf/ of Version 3: use the target's side, or rename the file on the source's line first.",
      "Use the target's side",
      'theirs',
    ],
    [
      'the target keeps it, in Chinese',
      clashing('ours'),
      'zh-CN',
      '保留这个文件会与文件夹 conf/（属于 版本 3）冲突：请改用选中版本，或先在目标版本这条线上给这个文件改名。',
      '改用选中版本',
      'ours',
    ],
    [
      'a folder of a version the graph does not hold',
      clashing('ours', id('f')),
      'en-US',
      "Keeping this file clashes with the folder conf/ of fffffff: use the source's side, or rename the file on the target's line first.",
      "Use the source's side",
      'ours',
    ],
  ] as const)('says so before the merge where %s, and proposes the other side', async (_name, file, language, note, button, pane) => {
    await show(file, undefined, language);
    expect(view!.get('conflict-clash').textContent).toBe(note + button);
    // The panes that keep the file are marked, and manual edit, which keeps it too, is off.
    const marked = (['base', 'ours', 'theirs'] as const).filter((p) => view!.get(`pane-${p}`).dataset.clash === 'true');
    expect(marked).toEqual(['base', pane]);
    expect(view!.get(`pane-${pane}`).querySelector('[data-testid="pane-clash"]')?.textContent).toContain('conf/');
    expect((view!.get('conflict-edit') as HTMLButtonElement).disabled).toBe(true);
    // The proposal picks the side that merges, from whatever view the card is in.
    await click(view!.get('conflict-clash-use'));
    expect(onAct.mock.calls.map(([, action]) => action)).toEqual([
      { kind: 'select' },
      { kind: 'pane', pane: pane === 'ours' ? 'theirs' : 'ours' },
    ]);
  });

  it.each([
    ['en-US', 'ours', "Keeping this file would clash with the folder conf/ of Version 3: the source's side, which merges, is chosen."],
    ['en-US', 'theirs', "Keeping this file would clash with the folder conf/ of Version 3: the target's side, which merges, is chosen."],
    ['zh-CN', 'ours', '保留这个文件会与文件夹 conf/（属于 版本 3）冲突：已选用可以合并的选中版本。'],
    ['zh-CN', 'theirs', '保留这个文件会与文件夹 conf/（属于 版本 3）冲突：已选用可以合并的目标版本。'],
  ] as const)('in %s, where the %s side keeps it and the other is chosen, offers nothing more', async (language, keeps, note) => {
    setLanguage(language);
    useSettingsStore.setState({ language });
    const free = keeps === 'ours' ? 'theirs' : 'ours';
    const resolution: MergeResolution = { path: 'conf', choice: free, content: null, contentBase64: null };
    view = await render(
      <ConflictCard file={clashing(keeps)} resolution={resolution} state={{ ...FRESH_CARD, picked: free }} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />,
    );
    expect(view.get('conflict-clash').textContent).toBe(note);
    expect(view.q('conflict-clash-use')).toBeNull();
  });

  it.each([
    ['no clash', mergeFile('conf', 'Conflict', { theirsContent: null, blocks: null })],
    ['a clash key of null', mergeFile('conf', 'Conflict', { theirsContent: null, blocks: null, clash: null })],
  ])('has no mark with %s', async (_name, file) => {
    await show(file);
    expect(view!.q('conflict-clash')).toBeNull();
    expect(view!.q('pane-clash')).toBeNull();
    expect((view!.get('conflict-edit') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('a base made from several common ancestors', () => {
  const conflicted = mergeFile('log.txt', 'Conflict', { baseConflicted: true });
  const clean = mergeFile('log.txt', 'Conflict');
  const noBase = mergeFile('log.txt', 'Conflict', { baseContent: null });
  const madeNote =
    'The common base was made from Version 4 and Version 6. The lines between its long markers (<<<<<<<<< … >>>>>>>>>) are where those versions disagree, so it cannot be picked.';

  it.each([
    ['holding conflicts', conflicted, [V[5]!, V[3]!], 'en-US', madeNote, 'Made from Version 4 and Version 6'],
    [
      'holding conflicts, in Chinese',
      conflicted,
      [V[5]!, V[3]!],
      'zh-CN',
      '共同祖先由 版本 4 和 版本 6 合并而成。其中长标记（<<<<<<<<< … >>>>>>>>>）之间的行，是这些版本内容不一致的地方，因此不能选用。',
      '由 版本 4 和 版本 6 合并而成',
    ],
    [
      'from three, one not in the graph',
      conflicted,
      [V[5]!, id('e'), V[1]!],
      'en-US',
      'The common base was made from Version 2, Version 6 and eeeeeee. The lines between its long markers (<<<<<<<<< … >>>>>>>>>) are where those versions disagree, so it cannot be picked.',
      'Made from Version 2, Version 6 and eeeeeee',
    ],
    ['without conflicts', clean, [V[5]!, V[3]!], 'en-US', null, 'Made from Version 4 and Version 6'],
    // One common ancestor: the base is that version, nothing was made.
    [
      'of one ancestor, holding conflicts',
      conflicted,
      [V[3]!],
      'en-US',
      'The common base was merged from several ancestors and holds conflicts of its own, so it cannot be picked',
      null,
    ],
    ['of one ancestor', clean, [V[3]!], 'en-US', null, null],
    ['absent: added on both lines', noBase, [V[5]!, V[3]!], 'en-US', null, null],
  ])('%s: the notes name the versions it was made from', async (_name, file, bases, language, cardNote, paneNote) => {
    await show(file, bases, language);
    expect(view!.q('conflict-base-conflicted')?.textContent ?? null).toBe(cardNote);
    const made = view!.q('pane-base-made');
    expect(made?.textContent ?? null).toBe(paneNote);
    if (made) {
      expect(view!.get('pane-base').contains(made)).toBe(true);
    }
  });
});

describe('a decision that keeps a file clashing with a folder', () => {
  const conf = mergeFile('conf', 'Conflict', { theirsContent: null, blocks: null, clash: { folder: 'conf', version: V[2]!, choice: 'ours' } });
  const decided = (choice: 'ours' | 'theirs' | 'merged'): MergeResolution => ({
    path: 'conf',
    choice,
    content: choice === 'merged' ? 'base\n' : null,
    contentBase64: null,
  });

  it.each([
    ['the target kept', decided('ours'), { ...FRESH_CARD, picked: 'ours' as const }, 'en-US', "Target's version — cannot merge like this: the folder conf/ of Version 3 stands where this file would be kept"],
    ['the base kept', decided('merged'), { ...FRESH_CARD, picked: 'base' as const }, 'en-US', 'The common base — cannot merge like this: the folder conf/ of Version 3 stands where this file would be kept'],
    ['the target kept, in Chinese', decided('ours'), { ...FRESH_CARD, picked: 'ours' as const }, 'zh-CN', '目标版本 — 无法这样合并：文件夹 conf/（属于 版本 3）占着这个文件要保留的位置'],
  ])('states it on the card where %s, and never as ready', async (_name, resolution, state, language, words) => {
    setLanguage(language);
    useSettingsStore.setState({ language });
    view = await render(<ConflictCard file={conf} resolution={resolution} state={state} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />);
    const decision = view.get('conflict-decision');
    expect([decision.textContent, decision.dataset.clash]).toEqual([words, 'true']);
    expect(view.get('conflict-hint').textContent).not.toBe(language === 'en-US' ? 'A version is selected. You can execute the merge or switch to manual edit.' : '已选择版本，可以执行合并；也可以切换到手动编辑继续调整。');
  });

  it('says nothing of it for the side that merges, or before any decision', async () => {
    view = await render(<ConflictCard file={conf} resolution={decided('theirs')} state={{ ...FRESH_CARD, picked: 'theirs' }} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />);
    expect([view.get('conflict-decision').textContent, view.get('conflict-decision').dataset.clash]).toEqual(["✓ Source's version", undefined]);
    await view.unmount();
    view = await render(<ConflictCard file={conf} resolution={undefined} state={FRESH_CARD} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />);
    expect(view.get('conflict-decision').dataset.clash).toBeUndefined();
  });
});

describe('Version select', () => {
  /** 200 lines; `changes` maps a line number to its text in this side, `added` inserts lines after one. */
  const notes = (changes: Record<number, string> = {}, added: Record<number, string> = {}) =>
    Array.from({ length: 200 }, (_, k) => `${changes[k + 1] ?? `note line ${k + 1}`}\n${added[k + 1] ? `${added[k + 1]}\n` : ''}`).join('');
  // One conflict at line 150: the target changes a word and adds a line; the source changes
  // another word. Each also changes a line of its own cleanly, the target line 140, the source 160.
  const deep = mergeFile('notes.txt', 'Conflict', {
    baseContent: notes(),
    oursContent: notes({ 140: 'note line 140 cleanly', 150: 'note line 150 paid' }, { 150: 'Ship the parcel to Berlin tomorrow.' }),
    theirsContent: notes({ 150: 'note row 150', 160: 'note lines 160' }),
    blocks: [{ base: { line: 150, count: 1 }, ours: { line: 150, count: 2 }, theirs: { line: 150, count: 1 } }],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });
  const pane = (v: Rendered, side: string) => v.get(`pane-${side}`);
  const rows = (el: HTMLElement) =>
    Array.from(el.querySelectorAll<HTMLElement>('[data-line]')).map((r) => ({
      line: r.dataset.line,
      text: r.textContent,
      marks: Array.from(r.querySelectorAll('[data-testid="changed-span"]')).map((m) => m.textContent),
    }));

  it('marks where each side differs from the base, as the block view does, and keeps the text as it is', async () => {
    const v = await show(deep);
    expect(rows(pane(v, 'ours'))).toEqual([
      { line: 'changed', text: 'note line 140 cleanly', marks: [' cleanly'] },
      { line: 'changed', text: 'note line 150 paid', marks: [' paid'] },
      { line: 'added', text: 'Ship the parcel to Berlin tomorrow.', marks: [] },
    ]);
    expect(rows(pane(v, 'theirs'))).toEqual([
      { line: 'changed', text: 'note row 150', marks: ['row'] },
      { line: 'changed', text: 'note lines 160', marks: ['lines'] },
    ]);
    // The base is read against the target's line, its own lines not said to be changed.
    expect(rows(pane(v, 'base'))).toEqual([]);
    expect(Array.from(pane(v, 'base').querySelectorAll('[data-testid="changed-span"]')).map((m) => m.textContent)).toEqual([]);
    // Every drawn line is the side's own text.
    const drawn = pane(v, 'ours').querySelector('[data-testid="pane-text"]')!.textContent!;
    expect(deep.oursContent!.includes(drawn.slice(0, 400))).toBe(true);
  });

  it('opens each pane at the file\'s first conflict', async () => {
    const v = await show(deep);
    for (const side of ['base', 'ours', 'theirs']) {
      const text = pane(v, side).querySelector<HTMLElement>('[data-testid="pane-text"]')!;
      expect(text.scrollTop, side).toBeGreaterThan(0);
      // The piece scrolled to the top begins with the conflict's line.
      const first = side === 'theirs' ? 'note row 150' : 'note line 150';
      const held = Array.from(text.querySelectorAll<HTMLElement>('[data-chunk]')).find((c) => c.textContent!.includes(first));
      expect(held?.textContent?.startsWith(first), side).toBe(true);
    }
  });
});

describe('ancestors too many to make one base from', () => {
  // Ten common ancestors, the first (the base the file was merged against) version 6.
  const ten = [V[5]!, V[0]!, V[1]!, V[2]!, V[3]!, V[4]!, id('a'), id('b'), id('c'), id('d')];
  async function showOver(bases: readonly string[], overLimit: boolean, language: string) {
    setLanguage(language);
    useSettingsStore.setState({ language });
    view = await render(
      <MergeBasesContext.Provider value={bases}>
        <MergeBasesOverLimitContext.Provider value={overLimit}>
          <ConflictCard file={mergeFile('log.txt', 'Conflict')} resolution={undefined} state={FRESH_CARD} pair={{ source: V[4]!, target: V[5]! }} onAct={onAct} />
        </MergeBasesOverLimitContext.Provider>
      </MergeBasesContext.Provider>,
    );
  }

  it.each([
    [
      'en-US',
      'These versions have 10 common ancestors, too many to make one common base from: this file was merged against one of them, Version 6, so some changes that would merge cleanly could not be merged.',
    ],
    ['zh-CN', '这两个版本有 10 个共同祖先，太多，无法由它们合成一个共同祖先：这个文件是对照其中之一（版本 6）合并的，因此有些本可自动合并的修改没能合并。'],
  ])('says the file was merged against one of them (%s), and names no made base', async (language, note) => {
    await showOver(ten, true, language);
    expect(view!.get('conflict-bases-over-limit').textContent).toBe(note);
    expect(view!.q('pane-base-made')).toBeNull();
  });

  it('says nothing of it where one base was made', async () => {
    await showOver([V[5]!, V[3]!], false, 'en-US');
    expect(view!.q('conflict-bases-over-limit')).toBeNull();
    expect(view!.get('pane-base-made').textContent).toBe('Made from Version 4 and Version 6');
  });
});
