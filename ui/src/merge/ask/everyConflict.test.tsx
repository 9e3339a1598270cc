import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeFilePreview } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { useSettingsStore } from '../../stores/settings';
import { useUiStore } from '../../stores/ui';
import type { FakePlatform } from '../../test/fakePlatform';
import { conflictsPreview, mergeFile } from '../../test/fixtures';
import { cardOfPath, dialogBackend, frames, inCard, SOURCE, TARGET } from '../../test/mergeDialog';
import { click, render, settle, typeText, type Rendered } from '../../test/render';
import { MergeDialog } from '../MergeDialog';

const at = (line: number) => ({ line, count: 1 });

/** A text merged line by line with `n` conflicts, one a line, and a clean change of each line below them. */
function textFile(path: string, n = 2): MergeFilePreview {
  const lines = (who: string) => Array.from({ length: n }, (_, i) => `${who} ${i}\n`).join('');
  return mergeFile(path, 'Conflict', {
    conflicts: n,
    baseContent: `${lines('base')}tail\nend\n`,
    oursContent: `${lines('target')}tail, the target's\nend\n`,
    theirsContent: `${lines('source')}tail\nend, the source's\n`,
    blocks: Array.from({ length: n }, (_, i) => ({ base: at(i + 1), ours: at(i + 1), theirs: at(i + 1) })),
    cleanFromOurs: 1,
    cleanFromTheirs: 1,
    baseConflicted: false,
    clash: null,
  });
}

/** As the preview sends a record it had no room for: sizes and counts, no contents, no block list. */
const withoutBlockList = (path: string, n: number) =>
  ({
    path,
    status: 'Conflict',
    conflicts: n,
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    mergedContent: null,
    baseSize: 900,
    oursSize: 950,
    theirsSize: 990,
    cleanFromOurs: 3,
    cleanFromTheirs: 2,
    baseConflicted: false,
    clash: null,
    loaded: false,
  }) as MergeFilePreview;

/** As the preview sends a record when even that has no room: its path and count alone. */
const bare = (path: string, n: number) => ({ path, status: 'Conflict', conflicts: n, loaded: false }) as MergeFilePreview;

const binary = (path: string) =>
  mergeFile(path, 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseContentBase64: 'AAE=',
    oursContentBase64: 'AAI=',
    theirsContentBase64: 'AAM=',
    blocks: null,
  });

// The files acted on by hand come first: the list draws only the cards near its view.
const FILES: MergeFilePreview[] = [
  textFile('a.py'),
  textFile('b.py'),
  textFile('c.py'),
  withoutBlockList('d.log', 3),
  binary('e.bin'),
  // Deleted on the target's line, changed on the source's.
  mergeFile('f.txt', 'Conflict', { oursContent: null, blocks: null, cleanFromOurs: 0, cleanFromTheirs: 2 }),
  bare('g.dat', 4),
];

let fake: FakePlatform;
let view: Rendered;

async function openWith(files: MergeFilePreview[], { language = 'en-US', current = TARGET } = {}) {
  fake = dialogBackend(
    {
      lirn_merge_preview: () => conflictsPreview(files),
      // The records left out never come: the choice must not wait for them.
      lirn_merge_file: () => new Promise(() => {}),
      'plugin:window|guard_close': () => null,
    },
    { currentHash: current },
  );
  setLanguage(language);
  useSettingsStore.setState({ language });
  view = await render(<MergeDialog />);
  await settle(() => useUiStore.getState().requestMerge(SOURCE, TARGET));
  await frames();
}

afterEach(async () => {
  await view.unmount();
});

const card = (path: string) => cardOfPath(path)!;
const footer = () => view.get('merge-footer-status').textContent;

describe('every undecided conflict from one side', () => {
  beforeEach(async () => {
    await openWith(FILES);
  });

  it('picks the side for each undecided block of every file with blocks, fetched or not, leaves the rest, and is one undo step', async () => {
    await typeText(view.get('merge-message'), 'every conflict');
    // a.py: its second block picked by hand; b.py: decided whole.
    await click(inCard(card('a.py'), 'conflict-by-block'));
    await click(card('a.py').querySelector<HTMLElement>('[data-block="1"] [data-testid="block-pick-both"]')!);
    await click(inCard(card('b.py'), 'pane-ours'));
    expect(footer()).toBe('6 files undecided');

    await click(view.get('merge-every-conflict-theirs'));
    expect(view.get('merge-all-conflicts').textContent).toBe(
      "In 4 files, take the source's lines for 10 undecided conflicts? The clean changes of both lines are kept.",
    );
    expect(view.get('merge-all-left').textContent).toBe(
      '2 undecided files have no conflicts to take one by one (binary, deleted on one line, or to be decided whole): they stay undecided.',
    );
    expect(view.get('merge-all-confirm').textContent).toBe('Decide 10 conflicts');
    await click(view.get('merge-all-confirm'));
    expect(view.q('merge-all-ask')).toBeNull();
    expect(footer()).toBe('2 files undecided');
    expect(inCard(card('a.py'), 'conflict-decision').textContent).toBe('✓ By conflict, 2 of 2');
    expect(inCard(card('c.py'), 'conflict-decision').textContent).toBe('✓ By conflict, 2 of 2');

    // One step back and forth, whatever it decided.
    expect(view.get('merge-undo').title).toBe('Undo: every undecided conflict → the source (4 files, 10 conflicts)');
    await click(view.get('merge-undo'));
    expect(footer()).toBe('6 files undecided');
    expect(inCard(card('a.py'), 'conflict-decision').textContent).toBe('1 of 2 conflicts decided');
    expect(inCard(card('b.py'), 'conflict-decision').dataset.decision).toBe('ours');
    expect(inCard(card('c.py'), 'conflict-decision').dataset.decision).toBe('none');
    await click(view.get('merge-redo'));
    expect(footer()).toBe('2 files undecided');

    // The two files it left, decided whole; then it has nothing left to decide.
    await click(view.get('merge-all-theirs'));
    expect(view.get('merge-all-whole').textContent).toBe("Use the source's version of 2 undecided file(s)?");
    await click(view.get('merge-all-confirm'));
    expect((view.get('merge-every-conflict-ours') as HTMLButtonElement).disabled).toBe(true);
    await click(view.get('merge-execute'));
    const sent = fake.callsOf('lirn_merge')[0]!.resolutions as { path: string; choice: string; picks?: string[] }[];
    expect(Object.fromEntries(sent.map((r) => [r.path, r.picks ?? r.choice]))).toEqual({
      'a.py': ['theirs', 'both'],
      'b.py': 'ours',
      'c.py': ['theirs', 'theirs'],
      'd.log': ['theirs', 'theirs', 'theirs'],
      'e.bin': 'theirs',
      'f.txt': 'theirs',
      'g.dat': ['theirs', 'theirs', 'theirs', 'theirs'],
    });
    expect(sent.filter((r) => r.picks).every((r) => r.choice === 'blocks')).toBe(true);
  });
});

describe('the by-conflict choice on one conflict', () => {
  it('counts one conflict and one file in the singular, and asks nothing more when called off', async () => {
    await openWith([textFile('a.py', 1), binary('b.bin')]);
    await click(view.get('merge-every-conflict-ours'));
    expect(view.get('merge-all-conflicts').textContent).toBe(
      "In 1 file, take the target's lines for 1 undecided conflict? The clean changes of both lines are kept.",
    );
    expect(view.get('merge-all-left').textContent).toBe(
      '1 undecided file has no conflicts to take one by one (binary, deleted on one line, or to be decided whole): it stays undecided.',
    );
    expect(view.get('merge-all-confirm').textContent).toBe('Decide 1 conflict');
    await click(view.get('merge-all-cancel'));
    expect(view.q('merge-all-ask')).toBeNull();
    expect(footer()).toBe('2 files undecided');
  });
});

describe('words of the by-conflict choice and of the target', () => {
  it.each([
    ['en-US', true, 'Every undecided conflict: take the target', 'Keep target', "In 5 files, take the target's lines for 13 undecided conflicts? The clean changes of both lines are kept."],
    ['en-US', false, 'Every undecided conflict: take the target', 'Keep target', "In 5 files, take the target's lines for 13 undecided conflicts? The clean changes of both lines are kept."],
    ['zh-CN', true, '所有未处理的冲突：采用当前版本', '保留当前版本', '为 5 个文件中的 13 个未处理的冲突采用当前版本的内容？两条线上可自动合并的修改都会保留。'],
    ['zh-CN', false, '所有未处理的冲突：采用目标版本', '保留目标版本', '为 5 个文件中的 13 个未处理的冲突采用目标版本的内容？两条线上可自动合并的修改都会保留。'],
  ])('in %s, the target current: %s', async (language, current, button, pane, question) => {
    await openWith(FILES, { language, current: current ? TARGET : 'e'.repeat(64) });
    expect(view.get('merge-every-conflict-ours').textContent).toBe(button);
    expect(inCard(card('a.py'), 'pane-ours').textContent).toContain(pane);
    await click(view.get('merge-every-conflict-ours'));
    expect(view.get('merge-all-conflicts').textContent).toBe(question);
  });

  it('says in Chinese what it leaves, and how the step reads', async () => {
    await openWith(FILES, { language: 'zh-CN' });
    await click(view.get('merge-every-conflict-theirs'));
    expect(view.get('merge-all-left').textContent).toBe('2 个未处理的文件没有可逐个选择的冲突（二进制、在一条线上被删除，或需要整体处理），将保持未处理。');
    expect(view.get('merge-all-confirm').textContent).toBe('处理这 13 个冲突');
    await click(view.get('merge-all-confirm'));
    expect(view.get('merge-undo').title).toBe('撤销：所有未处理的冲突 → 选中版本（5 个文件，13 个冲突）');
  });
});

describe('the leave question counts files and picks', () => {
  it.each([
    ['en-US', 'Discard decisions on 1 file (40 conflicts picked)?', 'Discard decisions on 3 files (41 conflicts picked)?'],
    ['zh-CN', '放弃 1 个文件上的处理决定（已选择 40 个冲突）？', '放弃 3 个文件上的处理决定（已选择 41 个冲突）？'],
  ])('in %s', async (language, one, three) => {
    await openWith([textFile('log.txt', 40), textFile('a.py'), textFile('b.py')], { language });
    await click(inCard(card('log.txt'), 'conflict-by-block'));
    await click(inCard(card('log.txt'), 'blocks-all-theirs'));
    await click(view.get('merge-cancel'));
    expect(view.get('merge-leave-ask').textContent).toContain(one);
    await click(view.get('merge-leave-stay'));
    await click(inCard(card('a.py'), 'conflict-by-block'));
    await click(card('a.py').querySelector<HTMLElement>('[data-block="0"] [data-testid="block-pick-ours"]')!);
    await click(inCard(card('b.py'), 'pane-theirs'));
    await click(view.get('merge-close'));
    expect(view.get('merge-leave-ask').textContent).toContain(three);
  });
});
