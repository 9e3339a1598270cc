import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview, MergePreview } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { editorText, replaceEditorText } from '../test/editor';
import { deferred, type FakePlatform } from '../test/fakePlatform';
import { conflictsPreview, graph, mergeFile, node } from '../test/fixtures';
import { cardOfPath, dialogBackend, frames, inCard, SOURCE as SRC, TARGET as TGT } from '../test/mergeDialog';
import { click, render, settle, typeText, type Rendered } from '../test/render';
import { MergeDialog } from './MergeDialog';

const BASE = 'c'.repeat(64);

let fake: FakePlatform;
let view: Rendered;
let answer: MergePreview;

beforeEach(async () => {
  useSettingsStore.setState({ language: 'en-US' });
  // The common ancestor is version 1, the target version 2, the source version 3.
  const tree = graph([node(BASE, 1, [], [TGT, SRC]), node(TGT, 2, [BASE]), node(SRC, 3, [BASE])], TGT);
  fake = dialogBackend({ lirn_merge_preview: () => answer }, { tree });
  view = await render(<MergeDialog />);
});

afterEach(async () => {
  await view.unmount();
  setLanguage('en-US');
  useSettingsStore.setState({ language: 'en-US' });
});

async function open(files: MergeFilePreview[]) {
  answer = conflictsPreview(files);
  await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
  await frames();
  await typeText(view.get('merge-message'), 'm');
}

const execute = () => view.get('merge-execute') as HTMLButtonElement;
const footer = () => view.get('merge-footer-status');

describe('a decision that keeps a file clashing with a folder', () => {
  // The target changed conf; the source deleted it and holds the folder conf/.
  const conf = mergeFile('conf', 'Conflict', { theirsContent: null, blocks: null, clash: { folder: 'conf', version: SRC, choice: 'ours' } });

  it('is stated on its card, holds Execute back with the file named in the footer, and the proposal clears it', async () => {
    await open([conf, mergeFile('notes.txt', 'Conflict', { blocks: null })]);
    await click(inCard(cardOfPath('notes.txt')!, 'pane-theirs'));
    const card = cardOfPath('conf')!;
    await click(inCard(card, 'pane-ours'));
    expect(inCard(card, 'conflict-decision').textContent).toBe(
      "Target's version — cannot merge like this: the folder conf/ of Version 3 stands where this file would be kept",
    );
    expect(execute().disabled).toBe(true);
    expect(footer().textContent).toBe('conf cannot merge like this: it clashes with the folder conf/ of Version 3');
    expect(execute().title).toBe(footer().textContent);
    await click(inCard(card, 'conflict-clash-use'));
    expect(inCard(card, 'conflict-decision').textContent).toBe("✓ Source's version");
    expect(inCard(card, 'conflict-decision').dataset.clash).toBeUndefined();
    expect(footer().textContent).toBe('Version 3 (aaaaaaa) → Version 2 (bbbbbbb)');
    await click(execute());
    expect(fake.callsOf('lirn_merge')).toHaveLength(1);
  });

  it('names the first file and how many more in the footer, in Chinese too', async () => {
    const other = { ...conf, path: 'data', clash: { folder: 'data', version: SRC, choice: 'ours' as const } };
    await open([conf, other]);
    await click(inCard(cardOfPath('conf')!, 'pane-base'));
    await click(inCard(cardOfPath('data')!, 'pane-ours'));
    expect(footer().textContent).toBe('conf and 1 more file(s) cannot merge like this: they clash with folders');
    await settle(() => useSettingsStore.getState().updateLanguage('zh-CN'));
    expect(footer().textContent).toBe('conf 和另外 1 个文件无法这样合并：它们与文件夹冲突');
    await click(inCard(cardOfPath('data')!, 'conflict-clash-use'));
    expect(footer().textContent).toBe('conf 无法这样合并：它与文件夹 conf/（属于 版本 3）冲突');
    expect(execute().disabled).toBe(true);
  });
});

describe('every view shows the decision in force', () => {
  const at = (line: number) => ({ base: { line, count: 1 }, ours: { line, count: 1 }, theirs: { line, count: 1 } });
  const sides = { baseContent: 'k1\nx\nk3\ny\n', oursContent: 'k1\nX1\nk3\nY1\n', theirsContent: 'k1\nX2\nk3\nY2\nz\n' };
  /** Two conflicts (lines 2 and 4) and a clean line the source added at the end. */
  const twoBlocks = (path: string) =>
    mergeFile(path, 'Conflict', {
      conflicts: 2,
      ...sides,
      mergedContent: 'k1\n<<<<<<<\nX1\n|||||||\nx\n=======\nX2\n>>>>>>>\nk3\n<<<<<<<\nY1\n|||||||\ny\n=======\nY2\n>>>>>>>\nz\n',
      blocks: [at(2), at(4)],
      cleanFromTheirs: 1,
    });
  const card = () => cardOfPath('a.txt')!;
  const decision = () => inCard(card(), 'conflict-decision');
  const pick = (block: number, side: string) => click(card().querySelector<HTMLElement>(`[data-block="${block}"] [data-testid="block-pick-${side}"]`)!);
  const bulk = async (side: 'ours' | 'theirs') => {
    await click(view.get(side === 'ours' ? 'merge-all-ours' : 'merge-all-theirs'));
    await click(view.get('merge-all-confirm'));
  };
  const whole = (what: string) => `Decided whole: ${what} — picking here decides it block by block instead`;

  it.each<[string, () => Promise<void>, string, string, string]>([
    ["the source's pane", () => click(inCard(card(), 'pane-theirs')), 'theirs', whole("the source's version"), sides.theirsContent],
    ["the target's pane", () => click(inCard(card(), 'pane-ours')), 'ours', whole("the target's version"), sides.oursContent],
    ['the base pane', () => click(inCard(card(), 'pane-base')), 'base', whole('the common base'), sides.baseContent],
    ['the bulk choice of the source', () => bulk('theirs'), 'theirs', whole("the source's version"), sides.theirsContent],
    [
      'a block picked, then the target\'s pane',
      async () => {
        await click(inCard(card(), 'conflict-by-block'));
        await pick(1, 'theirs');
        await click(inCard(card(), 'conflict-select'));
        await click(inCard(card(), 'pane-ours'));
      },
      'ours',
      `${whole("the target's version")} · 1 of 2 picked so far`,
      sides.oursContent,
    ],
    [
      'typed text',
      async () => {
        await click(inCard(card(), 'conflict-edit'));
        await replaceEditorText(inCard(card(), 'conflict-result'), 'by hand\n');
      },
      'edit',
      'Decided by the text typed in Manual edit — picking here decides it block by block instead',
      'by hand\n',
    ],
    [
      'every block picked',
      async () => {
        await click(inCard(card(), 'conflict-by-block'));
        await pick(0, 'theirs');
        await pick(1, 'ours');
      },
      'blocks',
      '2 of 2 conflicts decided',
      'k1\nX2\nk3\nY1\nz\n',
    ],
  ])('decided by %s: By conflict says so, and Manual edit opens with the text written', async (_name, decide, kind, blocksText, written) => {
    await open([twoBlocks('a.txt')]);
    await decide();
    const footer = view.get('merge-footer-status').textContent;
    for (const round of [1, 2]) {
      await click(inCard(card(), 'conflict-by-block'));
      expect([round, inCard(card(), 'blocks-decided').textContent, decision().dataset.decision]).toEqual([round, blocksText, kind]);
      await click(inCard(card(), 'conflict-edit'));
      expect([round, editorText(inCard(card(), 'conflict-result')), decision().dataset.decision]).toEqual([round, written, kind]);
      // Opening either view decided nothing.
      expect(view.get('merge-footer-status').textContent).toBe(footer);
    }
    expect(view.get('merge-files-decided').textContent).toBe('1 of 1 files decided');
  });

  it('says so in Chinese too', async () => {
    await settle(() => useSettingsStore.getState().updateLanguage('zh-CN'));
    await open([twoBlocks('a.txt')]);
    await click(inCard(card(), 'pane-theirs'));
    await click(inCard(card(), 'conflict-by-block'));
    expect(inCard(card(), 'blocks-decided').textContent).toBe('已整体处理：采用选中版本——在这里逐个选择，会改为按冲突逐个处理');
    await click(inCard(card(), 'conflict-edit'));
    await replaceEditorText(inCard(card(), 'conflict-result'), 'typed\n');
    await click(inCard(card(), 'conflict-by-block'));
    expect(inCard(card(), 'blocks-decided').textContent).toBe('已按手动编辑中输入的文本处理——在这里逐个选择，会改为按冲突逐个处理');
  });

  it('opens a cut file decided whole with the side\'s whole text, fetched for its editor', async () => {
    const full = twoBlocks('big.txt');
    const cut = { ...full, baseContent: 'k1\n', oursContent: 'k1\n', theirsContent: 'k1\n', mergedContent: null, baseSize: 3_000_000, oursSize: 3_000_001, theirsSize: 3_000_002 };
    const held = deferred<MergeFilePreview>();
    fake.handlers.lirn_merge_texts = () => held.promise;
    await open([cut]);
    const big = cardOfPath('big.txt')!;
    await click(inCard(big, 'pane-theirs'));
    await click(inCard(big, 'conflict-edit'));
    expect(big.querySelector('[data-testid="conflict-result"]')).toBeNull();
    await settle(() => held.resolve(full));
    expect(editorText(inCard(big, 'conflict-result'))).toBe(sides.theirsContent);
    expect(inCard(big, 'conflict-decision').dataset.decision).toBe('theirs');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([{ path: 'big.txt', choice: 'theirs', content: null, contentBase64: null }]);
  });
});

describe('the header naming the versions merged', () => {
  it.each([
    ['en-US', 'Version 3 into Version 2'],
    ['zh-CN', '版本 3 合并到 版本 2'],
  ])('in %s, under the title beside the counts, from the request on', async (language, names) => {
    await settle(() => useSettingsStore.getState().updateLanguage(language));
    const held = deferred<MergePreview>();
    fake.handlers.lirn_merge_preview = () => held.promise;
    await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
    expect(view.get('merge-versions').textContent).toBe(names);
    await settle(() => held.resolve(conflictsPreview([mergeFile('a.txt', 'Conflict')])));
    expect(view.get('merge-versions').textContent).toBe(names);
    expect(view.get('merge-versions').parentElement).toBe(view.get('merge-summary').parentElement);
  });

  it('names a version the graph does not hold by its short id', async () => {
    const other = 'e'.repeat(64);
    answer = conflictsPreview([], { sourceHash: other, fastForward: true });
    await settle(() => useUiStore.getState().requestMerge(other, TGT));
    expect(view.get('merge-versions').textContent).toBe('eeeeeee into Version 2');
  });
});
