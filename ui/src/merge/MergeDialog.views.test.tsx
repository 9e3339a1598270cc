import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview, MergePreview } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { uiStartFields, useUiStore } from '../stores/ui';
import { cardOfPath, frames, inCard } from '../test/dialogDom';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { conflictsPreview, graph, mergeFile, node, status } from '../test/fixtures';
import { click, render, settle, typeText, type Rendered } from '../test/render';
import { MergeDialog } from './MergeDialog';

const SRC = 'a'.repeat(64);
const TGT = 'b'.repeat(64);
const BASE = 'c'.repeat(64);

let fake: FakePlatform;
let view: Rendered;
let answer: MergePreview;

beforeEach(async () => {
  setLanguage('en-US');
  useSettingsStore.setState({ language: 'en-US' });
  useUiStore.setState(uiStartFields);
  // The common ancestor is version 1, the target version 2, the source version 3.
  const tree = graph([node(BASE, 1, [], [TGT, SRC]), node(TGT, 2, [BASE]), node(SRC, 3, [BASE])], TGT);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', currentHash: TGT, status: status(TGT), tree });
  fake = installFakePlatform({
    lirn_merge_preview: () => answer,
    lirn_merge: () => ({ hash: 'd'.repeat(64), shortHash: 'ddddddd', message: 'm', fastForward: false, alreadyMerged: false, status: status('d'.repeat(64)) }),
    lirn_tree: () => graph([], 'd'.repeat(64)),
    lirn_list_dir: () => ({ dir: '', entries: [] }),
    lirn_status: () => status(TGT),
  });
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
