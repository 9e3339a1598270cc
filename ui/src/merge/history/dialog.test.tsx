import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { TitleBar } from '../../frame/TitleBar';
import { repositoryStartFields, useRepositoryStore } from '../../stores/repository';
import { useSettingsStore } from '../../stores/settings';
import { uiStartFields, useUiStore } from '../../stores/ui';
import { installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { conflictsPreview, graph, mergeFile, status } from '../../test/fixtures';
import { editorText, typeInEditor } from '../../test/editor';
import { click, pressKey, render, settle, type Rendered } from '../../test/render';
import { MergeDialog } from '../MergeDialog';

const SRC = 'a'.repeat(64);
const TGT = 'b'.repeat(64);

function textFile(path: string): MergeFilePreview {
  return mergeFile(path, 'Conflict', {
    conflicts: 2,
    baseContent: 'a\nbase 1\nb\nbase 2\nc\n',
    oursContent: 'a\ntarget 1\nb\ntarget 2\nc\n',
    theirsContent: 'a\nsource 1\nb\nsource 2\nc\n',
    mergedContent: null,
    blocks: [
      { base: { line: 2, count: 1 }, ours: { line: 2, count: 1 }, theirs: { line: 2, count: 1 } },
      { base: { line: 4, count: 1 }, ours: { line: 4, count: 1 }, theirs: { line: 4, count: 1 } },
    ],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });
}

let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  useSettingsStore.setState({ language: 'en-US' });
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', currentHash: TGT, status: status(TGT) });
  fake = installFakePlatform({
    lirn_merge_preview: () => conflictsPreview([textFile('a.txt'), textFile('b.txt')]),
    lirn_tree: () => graph([], 'd'.repeat(64)),
    lirn_list_dir: () => ({ dir: '', entries: [] }),
    lirn_status: () => status(TGT),
    'plugin:window|guard_close': () => null,
    'plugin:window|close': () => null,
  });
  view = await render(
    <>
      <TitleBar />
      <MergeDialog />
    </>,
  );
  await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
});

afterEach(async () => {
  await view.unmount();
});

const card = (path: string) => document.querySelector<HTMLElement>(`[data-testid="conflict-card"][data-path="${path}"]`)!;
const inCard = (path: string, id: string) => card(path).querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
const isOpen = () => useUiStore.getState().pendingMerge !== null;
const windowCloses = () => fake.callsOf('plugin:window|close').length;

/** The host's word that the window manager was asked to close the window. */
async function hostClose(): Promise<void> {
  const guard = fake.callsOf('plugin:window|guard_close').filter((a) => a.guarded === true).at(-1);
  const channel = (guard?.onClose as { __channel: number } | undefined)?.__channel;
  if (channel === undefined) {
    // An unguarded window just closes: the host asks nobody.
    await settle(() => fake.handlers['plugin:window|close']!({ label: 'main' }));
    fake.calls.push({ command: 'plugin:window|close', args: { label: 'main' } });
    return;
  }
  await settle(() => fake.emit(channel, {}));
}

const WAYS: [string, () => Promise<void>, 'dialog' | 'window'][] = [
  ['Cancel', () => click(view.get('merge-cancel')), 'dialog'],
  ['the header ×', () => click(view.get('merge-close')), 'dialog'],
  ['Escape', () => pressKey(document.body, 'Escape'), 'dialog'],
  ["the title bar's close", () => click(document.querySelector<HTMLElement>('[data-window-button="close"]')!), 'window'],
  ["the window manager's close", hostClose, 'window'],
];

const DOINGS: [string, () => Promise<void>, string][] = [
  ['a pane pick', () => click(inCard('a.txt', 'pane-theirs')), 'Discard decisions on 1 file?'],
  [
    'a block pick',
    async () => {
      await click(inCard('b.txt', 'conflict-by-block'));
      await click(card('b.txt').querySelectorAll<HTMLElement>('[data-testid="block-pick-ours"]')[0]!);
    },
    'Discard decisions on 1 file (1 conflict picked)?',
  ],
  [
    'typed text',
    async () => {
      await click(inCard('a.txt', 'conflict-edit'));
      await typeInEditor(inCard('a.txt', 'conflict-result'), 'mine\n');
    },
    'Discard decisions on 1 file?',
  ],
  [
    'the bulk choice',
    async () => {
      await click(view.get('merge-all-ours'));
      await click(view.get('merge-all-confirm'));
    },
    'Discard decisions on 2 files?',
  ],
];

describe('leaving the merge dialog', () => {
  it.each(WAYS)('with nothing done, %s closes at once', async (_name, leave, what) => {
    await leave();
    expect(view.q('merge-leave-ask')).toBeNull();
    if (what === 'dialog') {
      expect(isOpen()).toBe(false);
    } else {
      expect(windowCloses()).toBe(1);
    }
  });

  describe.each(DOINGS)('after %s', (_doing, doIt, question) => {
    it.each(WAYS)('%s asks; keeping on keeps everything, discarding leaves', async (_name, leave, what) => {
      await doIt();
      const decided = view.get('merge-files-decided').textContent;
      await leave();
      expect(view.get('merge-leave-ask').textContent).toContain(question);
      expect(document.activeElement).toBe(view.get('merge-leave-stay'));
      // Escape and Enter choose to keep working, as the button does.
      await pressKey(view.get('merge-leave-stay'), 'Escape');
      expect(view.q('merge-leave-ask')).toBeNull();
      await leave();
      await pressKey(view.get('merge-leave-stay'), 'Enter');
      expect(view.q('merge-leave-ask')).toBeNull();
      await leave();
      await click(view.get('merge-leave-stay'));
      expect(view.q('merge-leave-ask')).toBeNull();
      expect(isOpen()).toBe(true);
      expect(windowCloses()).toBe(0);
      expect(view.get('merge-files-decided').textContent).toBe(decided);
      await leave();
      await click(view.get('merge-leave-discard'));
      if (what === 'dialog') {
        expect(isOpen()).toBe(false);
        expect(windowCloses()).toBe(0);
      } else {
        // The host is told the window may close before it is asked to.
        expect(fake.calls.map((c) => c.command).filter((c) => c.startsWith('plugin:window')).slice(-2)).toEqual([
          'plugin:window|guard_close',
          'plugin:window|close',
        ]);
        expect(fake.callsOf('plugin:window|guard_close').at(-1)).toEqual({ label: 'main', guarded: false });
      }
    });
  });

  it('guards the window only while there is work to lose, and asks in Chinese too', async () => {
    expect(fake.callsOf('plugin:window|guard_close')).toEqual([]);
    await click(inCard('a.txt', 'pane-ours'));
    expect(fake.callsOf('plugin:window|guard_close')).toEqual([{ label: 'main', guarded: true, onClose: { __channel: expect.any(Number) } }]);
    setLanguage('zh-CN');
    await click(view.get('merge-close'));
    expect(view.get('merge-leave-ask').textContent).toContain('放弃 1 个文件上的处理决定？');
    expect(view.get('merge-leave-stay').textContent).toBe('继续处理');
    expect(view.get('merge-leave-discard').textContent).toBe('放弃并关闭');
    await click(view.get('merge-leave-stay'));
    // Undone, nothing is left to lose.
    await click(view.get('merge-undo'));
    expect(fake.callsOf('plugin:window|guard_close').at(-1)).toEqual({ label: 'main', guarded: false });
    await click(view.get('merge-close'));
    expect(isOpen()).toBe(false);
  });

  it('counts a typed description as work', async () => {
    const field = view.get('merge-message') as HTMLInputElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await settle(() => {
      setter.call(field, 'merge the copy');
      field.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await click(view.get('merge-cancel'));
    expect(view.get('merge-leave-ask').textContent).toContain('Discard the description you typed?');
  });
});

describe('leaving with Manual edit open and nothing typed', () => {
  const editOpen = (path: string) => click(inCard(path, 'conflict-edit'));
  const CASES: [string, () => Promise<void>, string | null][] = [
    ['nothing else done', () => editOpen('a.txt'), null],
    [
      'another file decided',
      async () => {
        await click(inCard('a.txt', 'pane-theirs'));
        await editOpen('b.txt');
      },
      'Discard decisions on 1 file?',
    ],
    [
      'its own file decided before',
      async () => {
        await click(inCard('a.txt', 'pane-theirs'));
        await editOpen('a.txt');
      },
      'Discard decisions on 1 file?',
    ],
    [
      'a block picked in another file',
      async () => {
        await click(inCard('b.txt', 'conflict-by-block'));
        await click(card('b.txt').querySelectorAll<HTMLElement>('[data-testid="block-pick-theirs"]')[1]!);
        await editOpen('a.txt');
      },
      'Discard decisions on 1 file (1 conflict picked)?',
    ],
    [
      'a description typed',
      async () => {
        await editOpen('a.txt');
        const field = view.get('merge-message') as HTMLInputElement;
        await settle(() => {
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, 'merged');
          field.dispatchEvent(new Event('input', { bubbles: true }));
        });
      },
      'Discard the description you typed?',
    ],
  ];
  describe.each(CASES)('with %s', (_name, doIt, question) => {
    it.each(WAYS.slice(0, 2))(`%s ${question ? 'asks' : 'closes at once'}`, async (_way, leave) => {
      await doIt();
      expect(card('a.txt').querySelector('[data-testid="conflict-result"]') ?? card('b.txt').querySelector('[data-testid="conflict-result"]')).not.toBeNull();
      await leave();
      if (question) {
        expect(view.get('merge-leave-ask').textContent).toContain(question);
        expect(isOpen()).toBe(true);
      } else {
        expect(view.q('merge-leave-ask')).toBeNull();
        expect(isOpen()).toBe(false);
      }
    });
  });
});

/** A key pressed with Ctrl on `el`, as the keyboard sends it. */
const ctrlKey = (el: HTMLElement, key: string, shiftKey = false) =>
  settle(() => el.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey, bubbles: true, cancelable: true })));
const decision = (path: string) => inCard(path, 'conflict-decision').dataset.decision;
const undoButton = () => view.get('merge-undo') as HTMLButtonElement;
const redoButton = () => view.get('merge-redo') as HTMLButtonElement;

describe('undo and redo in the merge dialog', () => {
  it('takes the bulk choice back as one step and brings it again, by buttons and keys', async () => {
    expect(undoButton().disabled).toBe(true);
    expect(undoButton().title).toBe('Nothing to undo');
    await click(inCard('a.txt', 'pane-ours'));
    await click(view.get('merge-all-theirs'));
    await click(view.get('merge-all-confirm'));
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['ours', 'theirs']);
    expect(undoButton().title).toBe('Undo: all undecided files → the source (1 files)');
    await click(undoButton());
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['ours', 'none']);
    expect(view.get('merge-files-decided').textContent).toBe('1 of 2 files decided');
    expect(redoButton().title).toBe('Redo: all undecided files → the source (1 files)');
    await ctrlKey(document.body, 'y');
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['ours', 'theirs']);
    await ctrlKey(document.body, 'z');
    await ctrlKey(document.body, 'z');
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['none', 'none']);
    await ctrlKey(document.body, 'Z', true);
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['ours', 'none']);
    await settle(() => {
      setLanguage('zh-CN');
      useSettingsStore.setState({ language: 'zh-CN' });
    });
    expect(undoButton().title).toBe('撤销：a.txt → 当前版本');
    expect(redoButton().title).toBe('重做：所有未处理的文件 → 选中版本（1 个文件）');
  });

  it('leaves Ctrl+Z to the field that has the focus', async () => {
    await click(inCard('a.txt', 'pane-ours'));
    await ctrlKey(view.get('merge-message'), 'z');
    expect(decision('a.txt')).toBe('ours');
    await click(inCard('b.txt', 'conflict-edit'));
    const editor = inCard('b.txt', 'conflict-result');
    await typeInEditor(editor, 'mine\n');
    await ctrlKey(editor, 'z');
    expect([decision('a.txt'), decision('b.txt')]).toEqual(['ours', 'edit']);
  });

  it("brings back each card's view, picks and typed text with the decision", async () => {
    // Typed text decides a.txt; then the source's pane, from its view; then its blocks are shown.
    await click(inCard('a.txt', 'conflict-edit'));
    await typeInEditor(inCard('a.txt', 'conflict-result'), 'mine\n');
    const typed = editorText(inCard('a.txt', 'conflict-result'));
    await click(inCard('a.txt', 'conflict-select'));
    await click(inCard('a.txt', 'pane-theirs'));
    await click(inCard('a.txt', 'conflict-by-block'));
    await click(card('a.txt').querySelectorAll<HTMLElement>('[data-testid="block-pick-both"]')[1]!);
    expect(inCard('a.txt', 'conflict-decision').textContent).toBe('✓ Source\'s version');
    await click(undoButton());
    expect(inCard('a.txt', 'blocks-decided').textContent).toBe(
      "Decided whole: the source's version — picking here decides it block by block instead",
    );
    await click(undoButton());
    // Before the pane: the select view, no pane selected, the typed text in force.
    expect(inCard('a.txt', 'pane-theirs').dataset.selected).toBe('false');
    expect(decision('a.txt')).toBe('edit');
    await click(inCard('a.txt', 'conflict-edit'));
    expect(editorText(inCard('a.txt', 'conflict-result'))).toBe(typed);
    await click(undoButton());
    expect(decision('a.txt')).toBe('none');
    await click(redoButton());
    await click(redoButton());
    expect(decision('a.txt')).toBe('theirs');
    await click(redoButton());
    expect(inCard('a.txt', 'blocks-decided').textContent).toBe(
      "Decided whole: the source's version — picking here decides it block by block instead · 1 of 2 picked so far",
    );
    expect(redoButton().disabled).toBe(true);
  });
});
