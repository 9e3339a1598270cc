import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview, MergePreview } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, status } from '../test/fixtures';
import { click, render, settle, typeText, type Rendered } from '../test/render';
import { MergeDialog } from './MergeDialog';

const SRC = 'a'.repeat(64);
const TGT = 'b'.repeat(64);

function conflict(path: string, sides: Partial<MergeFilePreview> = {}): MergeFilePreview {
  return {
    path,
    status: 'Conflict',
    conflicts: 2,
    baseContent: 'base',
    oursContent: 'ours',
    theirsContent: 'theirs',
    mergedContent: '<<<<<<<\n',
    baseContentBase64: null,
    oursContentBase64: null,
    theirsContentBase64: null,
    mergedContentBase64: null,
    ...sides,
  };
}

function preview(files: MergeFilePreview[], extra: Partial<MergePreview> = {}): MergePreview {
  return {
    sourceHash: SRC,
    targetHash: TGT,
    mergeBase: 'c'.repeat(64),
    fastForward: false,
    alreadyMerged: false,
    files,
    autoMergedCount: 0,
    conflictCount: files.length,
    ...extra,
  };
}

let fake: FakePlatform;
let view: Rendered;
let answer: MergePreview;

beforeEach(async () => {
  setLanguage('en-US');
  answer = preview([]);
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', currentHash: TGT, status: status(TGT) });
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
});

const open = () => settle(() => useUiStore.getState().requestMerge(SRC, TGT));
const execute = () => view.get('merge-execute') as HTMLButtonElement;

describe('merge dialog', () => {
  it('runs a fast-forward at once with no description and no resolutions', async () => {
    answer = preview([], { fastForward: true });
    await open();
    expect(view.get('merge-notice').textContent).toContain('Fast-forward');
    expect(view.q('merge-message')).toBeNull();
    await click(execute());
    expect(fake.callsOf('lirn_merge')).toEqual([{ path: '/p', source: SRC, target: TGT, resolutions: [], message: '' }]);
    expect(useUiStore.getState().pendingMerge).toBeNull();
    expect(useRepositoryStore.getState().currentHash).toBe('d'.repeat(64));
  });

  it('needs a resolution for every conflict and a description before it merges', async () => {
    answer = preview([conflict('a.txt'), conflict('b.txt', { baseContent: null })]);
    await open();
    await typeText(view.get('merge-message'), '  joined ');
    const [first, second] = view.all('conflict-card') as [HTMLElement, HTMLElement];
    await click(first.querySelector<HTMLElement>('[data-testid="pane-base"]')!);
    expect(view.get('merge-footer-status').textContent).toBe('1 conflict(s) unresolved');
    expect(execute().disabled).toBe(true);
    // No base here: the base pane cannot be picked, but manual edit starts from the target.
    await click(second.querySelector<HTMLElement>('[data-testid="pane-base"]')!);
    expect(second.querySelector('[data-testid="conflict-hint"]')!.textContent).toBe(
      'Base version and manual edit are unavailable for binary files',
    );
    await click(second.querySelector<HTMLElement>('[data-testid="conflict-edit"]')!);
    expect((second.querySelector('[data-testid="conflict-result"]') as HTMLTextAreaElement).value).toBe('ours');
    expect(view.get('merge-footer-status').textContent).toBe('aaaaaaa → bbbbbbb');
    await click(execute());
    const call = fake.callsOf('lirn_merge')[0]!;
    expect(call.message).toBe('joined');
    expect(call.resolutions).toEqual([
      { path: 'a.txt', choice: 'merged', content: 'base', contentBase64: null },
      { path: 'b.txt', choice: 'merged', content: 'ours', contentBase64: null },
    ]);
    expect(call).not.toHaveProperty('allowDirty');
  });

  it('on a dirty folder waits for the confirmation and sends allowDirty', async () => {
    await settle(() => useRepositoryStore.setState({ status: status(TGT, { new_files: ['n'], modified_files: ['m'] }) }));
    answer = preview([], { alreadyMerged: true });
    await open();
    expect(view.get('merge-dirty').textContent).toContain('Detected 2 unsaved change(s)');
    expect(execute().disabled).toBe(true);
    await click(view.get('merge-confirm'));
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]?.allowDirty).toBe(true);
  });

  it('shows a failure and executes again from the same state', async () => {
    answer = preview([], { fastForward: true });
    let fail = true;
    fake.handlers.lirn_merge = () => {
      if (fail) {
        throw 'repository is locked: x';
      }
      return { hash: SRC, shortHash: 'aaaaaaa', message: 'fast-forward merge', fastForward: true, alreadyMerged: false, status: status(SRC) };
    };
    await open();
    await click(execute());
    expect(view.get('merge-error').textContent).toBe('repository is locked: x');
    fail = false;
    await click(execute());
    expect(useUiStore.getState().pendingMerge).toBeNull();
  });

  it('ignores the late preview of a request closed meanwhile', async () => {
    const late = deferred<MergePreview>();
    fake.handlers.lirn_merge_preview = () => late.promise;
    await open();
    await click(view.get('merge-close'));
    fake.handlers.lirn_merge_preview = () => preview([], { alreadyMerged: true });
    await open();
    await settle(() => late.resolve(preview([], { fastForward: true })));
    expect(view.get('merge-notice').textContent).toContain('Already merged');
  });

  it('lets a merge closed with × finish without closing the next request', async () => {
    answer = preview([], { fastForward: true });
    const running = deferred<unknown>();
    fake.handlers.lirn_merge = () => running.promise;
    await open();
    await click(execute());
    expect(execute().textContent).toBe('Merging...');
    await click(view.get('merge-close'));
    await open();
    await settle(() =>
      running.resolve({ hash: SRC, shortHash: 'aaaaaaa', message: 'fast-forward merge', fastForward: true, alreadyMerged: false, status: status(SRC) }),
    );
    expect(useUiStore.getState().pendingMerge).not.toBeNull();
    expect(useRepositoryStore.getState().status?.current_hash).toBe(SRC);
    expect(execute().textContent).toBe('Execute merge');
  });

  it('shows a preview failure alone', async () => {
    fake.handlers.lirn_merge_preview = () => {
      throw 'cannot merge a version with itself';
    };
    await open();
    expect(view.get('merge-error').textContent).toBe('cannot merge a version with itself');
    expect(execute().disabled).toBe(true);
  });
});
