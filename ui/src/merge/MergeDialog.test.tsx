import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MergeFilePreview, MergePreview } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { conflictsPreview, graph, node, status } from '../test/fixtures';
import { nextTask } from '../platform/decode';
import { editorText, replaceEditorText, typeInEditor } from '../test/editor';
import { click, render, settle, typeText, type Rendered } from '../test/render';
import { CARDS_PER_FRAME } from './cards/ConflictList';
import { MergeDialog } from './MergeDialog';
import { cardHint } from './mergeLogic';
import { ROUND_DELAY_MS, ROUND_FILES } from './recordLoader';

// Every drawing of a conflict card asks for its hint once, so the calls count the drawings.
vi.mock('./mergeLogic', async (original) => {
  const actual = await original<typeof import('./mergeLogic')>();
  return { ...actual, cardHint: vi.fn(actual.cardHint) };
});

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

const preview = conflictsPreview;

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

  it.each([
    [true, 1],
    [false, 0],
  ])('explains on each card a merge whose ancestors were too many for one base: %s', async (over, notes) => {
    const bases = Array.from({ length: 10 }, (_, i) => String(i).repeat(64));
    answer = preview([conflict('a.txt'), conflict('b.txt')], { mergeBases: bases, mergeBasesOverLimit: over });
    await open();
    for (const card of view.all('conflict-card')) {
      expect(card.querySelectorAll('[data-testid="conflict-bases-over-limit"]')).toHaveLength(notes);
    }
    expect(view.all('conflict-card')).toHaveLength(2);
  });

  it('needs a resolution for every conflict and a description before it merges', async () => {
    answer = preview([conflict('a.txt'), conflict('b.txt', { baseContent: null })]);
    await open();
    await typeText(view.get('merge-message'), '  joined ');
    const [first, second] = view.all('conflict-card') as [HTMLElement, HTMLElement];
    await click(first.querySelector<HTMLElement>('[data-testid="pane-base"]')!);
    expect(view.get('merge-footer-status').textContent).toBe('1 file undecided');
    expect(execute().disabled).toBe(true);
    // No base here: the base pane cannot be picked, but manual edit starts from the target.
    await click(second.querySelector<HTMLElement>('[data-testid="pane-base"]')!);
    expect(second.querySelector('[data-testid="conflict-hint"]')!.textContent).toBe('Added on both lines: there is no base version');
    await click(second.querySelector<HTMLElement>('[data-testid="conflict-edit"]')!);
    expect(editorText(second.querySelector('[data-testid="conflict-result"]')!)).toBe('ours');
    // The editor's text decides the file once it is used.
    expect(view.get('merge-footer-status').textContent).toBe('1 file undecided');
    await click(second.querySelector<HTMLElement>('[data-testid="conflict-use-text"]')!);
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

  it('keeps the cards and their choices under a refused merge, so another choice can be made', async () => {
    answer = preview([conflict('letters'), conflict('notes.txt')]);
    fake.handlers.lirn_merge = (args) => {
      const picked = (args.resolutions as { path: string; choice: string }[]).find((r) => r.path === 'letters');
      if (picked?.choice === 'ours') {
        throw 'cannot merge: keeping letters as a file clashes with the folder letters/ of bbbbbbb';
      }
      return { hash: 'c'.repeat(40), shortHash: 'ccccccc', message: 'm', fastForward: false, alreadyMerged: false, status: status('c'.repeat(40)) };
    };
    await open();
    await typeText(view.get('merge-message'), 'm');
    const card = (path: string) => cardOfPath(path)!;
    await click(inCard(card('letters'), 'pane-ours'));
    await click(inCard(card('notes.txt'), 'pane-theirs'));
    await click(execute());
    expect(view.get('merge-error').textContent).toBe('cannot merge: keeping letters as a file clashes with the folder letters/ of bbbbbbb');
    expect(inCard(card('notes.txt'), 'pane-theirs').dataset.selected).toBe('true');
    await click(inCard(card('letters'), 'pane-theirs'));
    await click(execute());
    expect(fake.callsOf('lirn_merge')[1]!.resolutions).toEqual([
      { path: 'letters', choice: 'theirs', content: null, contentBase64: null },
      { path: 'notes.txt', choice: 'theirs', content: null, contentBase64: null },
    ]);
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

const LOG_LINE = (i: number) => `2026-12-05 12:42 INFO worker-3 handled request ${i} in 77 ms\n`;
const log = (lines: number, mark: string) => Array.from({ length: lines }, (_, i) => LOG_LINE(i)).join('') + mark;

// A reply this long is decoded over several tasks, so the dialog waits for more than one.
async function openUntilShown(testId: string): Promise<void> {
  await open();
  for (let i = 0; i < 500 && !view.q(testId); i++) {
    await settle(() => nextTask());
  }
}

describe('merge dialog with big conflicts', () => {
  it('draws only the lines near a pane\'s view, and still scrolls to the last', async () => {
    const text = log(100_000, 'the last line\n');
    answer = preview([conflict('big.log', { baseContent: text, oursContent: text, theirsContent: text })]);
    await openUntilShown('pane-ours');
    const pane = view.get('pane-ours').querySelector<HTMLElement>('[data-testid="pane-text"]')!;
    expect(pane.textContent!.length).toBeGreaterThan(0);
    expect(pane.textContent!.length).toBeLessThan(text.length / 100);
    expect(pane.textContent).not.toContain('the last line');
    await settle(() => {
      pane.scrollTop = 1e9;
      pane.dispatchEvent(new Event('scroll'));
    });
    expect(pane.textContent).toContain('the last line');
    expect(pane.textContent!.length).toBeLessThan(text.length / 100);
  }, 30_000);

  it('does not draw the conflict cards again while the description is typed', async () => {
    answer = preview([conflict('a.txt'), conflict('b.txt')]);
    await open();
    const drawings = vi.mocked(cardHint).mock.calls.length;
    for (const typed of ['m', 'me', 'mer', 'merg', 'merge']) {
      await typeText(view.get('merge-message'), typed);
    }
    expect((view.get('merge-message') as HTMLInputElement).value).toBe('merge');
    expect(vi.mocked(cardHint).mock.calls.length).toBe(drawings);
    // A pick still draws its card.
    await click(view.all('pane-ours')[0]!);
    expect(vi.mocked(cardHint).mock.calls.length).toBeGreaterThan(drawings);
  });

  it('offers the stored sides of cut files only, and keeps a cut base by choice "base"', async () => {
    const first = log(1000, '');
    answer = preview([
      conflict('big.log', { baseContent: first, oursContent: first, theirsContent: first, mergedContent: null, baseSize: 17_000_000, oursSize: 17_200_000, theirsSize: 17_100_000 }),
      conflict('movie.mp4', { baseContent: null, oursContent: null, theirsContent: null, mergedContent: null, baseSize: 100 << 20, oursSize: 100 << 20, theirsSize: 100 << 20 }),
    ]);
    await open();
    const [logCard, movieCard] = view.all('conflict-card') as [HTMLElement, HTMLElement];
    const inCard = (card: HTMLElement, id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
    expect(Array.from(logCard.querySelectorAll('[data-testid="pane-first-part"]'), (e) => e.textContent)).toEqual([
      'Showing the first 58.5 KiB of 16.2 MiB',
      'Showing the first 58.5 KiB of 16.4 MiB',
      'Showing the first 58.5 KiB of 16.3 MiB',
    ]);
    expect(movieCard.querySelector('[data-testid="pane-first-part"]')).toBeNull();
    for (const card of [logCard, movieCard]) {
      expect((inCard(card, 'conflict-edit') as HTMLButtonElement).disabled).toBe(true);
    }
    expect(inCard(logCard, 'conflict-hint').textContent).toBe('This file is too large to edit here (16.4 MiB); pick a version above.');
    expect(inCard(movieCard, 'conflict-hint').textContent).toBe('Binary files cannot be edited here; pick a version above.');
    // The end of each first part says how much of its side follows.
    const ends = [];
    for (const text of logCard.querySelectorAll<HTMLElement>('[data-testid="pane-text"]')) {
      await settle(() => {
        text.scrollTop = 1e9;
        text.dispatchEvent(new Event('scroll'));
      });
      ends.push(Array.from(text.querySelectorAll('[data-chunk]')).pop()?.textContent);
    }
    expect(ends).toEqual(['… 16.2 MiB more not shown', '… 16.3 MiB more not shown', '… 16.3 MiB more not shown']);
    await click(inCard(logCard, 'pane-base'));
    expect(inCard(logCard, 'pane-base').dataset.selected).toBe('true');
    expect(inCard(logCard, 'conflict-hint').textContent).toContain('too large to edit');
    await click(inCard(movieCard, 'pane-theirs'));
    await typeText(view.get('merge-message'), 'big');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([
      { path: 'big.log', choice: 'base', content: null, contentBase64: null },
      { path: 'movie.mp4', choice: 'theirs', content: null, contentBase64: null },
    ]);
  });

  it('edits a cut text from its whole texts, fetched when its editor opens, and merges it byte for byte', async () => {
    // Written with CR LF: the editor keeps them, and the merge gets them back as they were.
    const side = (middle: string) => `a\r\n${middle}\r\nc\r\n`;
    const block = { base: { line: 2, count: 1 }, ours: { line: 2, count: 1 }, theirs: { line: 2, count: 1 } };
    const whole = conflict('edit.log', {
      baseContent: side('b'),
      oursContent: side('B1'),
      theirsContent: side('B2'),
      mergedContent: 'a\r\n<<<<<<< ours\r\nB1\r\n||||||| base\r\nb\r\n=======\r\nB2\r\n>>>>>>> theirs\r\nc\r\n',
      blocks: [block],
    });
    const cut = conflict('edit.log', {
      baseContent: 'a\r\n',
      oursContent: 'a\r\n',
      theirsContent: 'a\r\n',
      mergedContent: null,
      baseSize: 3_000_000,
      oursSize: 3_000_001,
      theirsSize: 3_000_002,
      blocks: [block],
    });
    answer = preview([cut]);
    const held = deferred<MergeFilePreview>();
    fake.handlers.lirn_merge_texts = () => held.promise;
    await open();
    const edit = view.get('conflict-edit') as HTMLButtonElement;
    expect(edit.disabled).toBe(false);
    await click(edit);
    expect(fake.callsOf('lirn_merge_texts')).toEqual([{ path: '/p', source: SRC, target: TGT, file: 'edit.log' }]);
    expect(view.get('conflict-edit-loading').textContent).toBe('Reading the whole file to edit it (2.86 MiB)…');
    expect(view.q('conflict-result')).toBeNull();
    await settle(() => held.resolve(whole));
    // The merged text with the target's lines in the undecided block, not the first part.
    expect(editorText(view.get('conflict-result'))).toBe('a\r\nB1\r\nc\r\n');
    expect(view.get('merge-edit-from-picks').textContent).toContain('Starts from the merged text');
    // Back to the editor later: the texts are not fetched again.
    await click(view.get('conflict-select'));
    await click(view.get('conflict-edit'));
    expect(fake.callsOf('lirn_merge_texts')).toHaveLength(1);
    expect(editorText(view.get('conflict-result'))).toBe('a\r\nB1\r\nc\r\n');
    await typeInEditor(view.get('conflict-result'), 'X');
    await typeText(view.get('merge-message'), 'by hand');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([
      { path: 'edit.log', choice: 'merged', content: 'a\r\nB1\r\nc\r\nX', contentBase64: null },
    ]);
  });

  it('says why a cut text could not be read whole, and leaves the file undecided', async () => {
    const first = log(1000, '');
    answer = preview([
      conflict('refused.log', { baseContent: first, oursContent: first, theirsContent: first, mergedContent: null, baseSize: 9_000_000, oursSize: 9_000_000, theirsSize: 9_000_000 }),
    ]);
    fake.handlers.lirn_merge_texts = () => Promise.reject(new Error('refused.log is not a text conflict'));
    await open();
    await click(view.get('conflict-edit'));
    expect(view.get('conflict-edit-error').textContent).toContain('refused.log is not a text conflict');
    expect(view.q('conflict-result')).toBeNull();
    expect(view.get('merge-footer-status').textContent).toBe('1 file undecided');
    // Another view takes the note away.
    await click(view.get('conflict-select'));
    expect(view.q('conflict-edit-error')).toBeNull();
    expect(view.get('conflict-hint').textContent).toBe('Click one version block above to use it as the final result for this file.');
  });

  it('shows the conflicting parts of a big text, each under its lines, the first in view', async () => {
    // Three parts of a 40,000-line log, and a list of thousands after which more are left out.
    const side = (line: number, word: string) => ({ line, text: `${LOG_LINE(line - 1)}${word} changed line ${line}\n${LOG_LINE(line + 1)}` });
    const part = (line: number) => ({ base: side(line, 'base'), ours: side(line, 'target'), theirs: side(line, 'source') });
    const cutParts = (path: string, lines: number[], leftOut: number, total: number, size = 2_100_000) =>
      conflict(path, {
        baseContent: null,
        oursContent: null,
        theirsContent: null,
        mergedContent: null,
        baseSize: size,
        oursSize: size,
        theirsSize: size,
        regions: lines.map(part),
        regionsLeftOut: leftOut,
        lineCounts: { base: total, ours: total, theirs: total },
      });
    answer = preview([
      cutParts('app.log', [4000, 20000, 36000], 0, 40_000),
      cutParts('rows.csv', Array.from({ length: 5000 }, (_, i) => 10 + i * 20), 1200, 300_000, 21_000_000),
    ]);
    await openUntilShown('conflict-card');
    const [logCard, csvCard] = view.all('conflict-card') as [HTMLElement, HTMLElement];
    const pane = (card: HTMLElement, id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"] [data-testid="pane-text"]`)!;
    for (const [id, word] of [['pane-base', 'base'], ['pane-ours', 'target'], ['pane-theirs', 'source']]) {
      const text = pane(logCard, id!).textContent!;
      for (const line of [4000, 20000, 36000]) {
        expect(text).toContain(`${word} changed line ${line}`);
      }
    }
    const drawn = (card: HTMLElement, id: string) =>
      Array.from(pane(card, 'pane-ours').querySelectorAll(`[data-testid="${id}"]`), (e) => e.textContent);
    expect(drawn(logCard, 'pane-region-head')).toEqual(['Lines 4,000–4,002', 'Lines 20,000–20,002', 'Lines 36,000–36,002']);
    expect(drawn(logCard, 'pane-note')).toEqual([
      '… 3,999 line(s) without conflicts',
      '… 15,997 line(s) without conflicts',
      '… 15,997 line(s) without conflicts',
      '… 3,998 line(s) without conflicts',
    ]);
    // The first part opens in view; of thousands only those near the view are drawn.
    expect(drawn(csvCard, 'pane-region-head')[0]).toBe('Lines 10–12');
    expect(drawn(csvCard, 'pane-region-head').length).toBeLessThan(100);
    const csv = pane(csvCard, 'pane-ours');
    await settle(() => {
      csv.scrollTop = 1e9;
      csv.dispatchEvent(new Event('scroll'));
    });
    expect(drawn(csvCard, 'pane-note').pop()).toBe('… 1,200 more conflicting part(s) in lines 99,993–300,000, not shown');
    // The parts are for reading: the stored sides are what a pick keeps.
    expect((csvCard.querySelector('[data-testid="conflict-edit"]') as HTMLButtonElement).disabled).toBe(true);
    await click(logCard.querySelector<HTMLElement>('[data-testid="pane-base"]')!);
    await click(csvCard.querySelector<HTMLElement>('[data-testid="pane-theirs"]')!);
    await typeText(view.get('merge-message'), 'parts');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([
      { path: 'app.log', choice: 'base', content: null, contentBase64: null },
      { path: 'rows.csv', choice: 'theirs', content: null, contentBase64: null },
    ]);
  });

  it.each([
    [
      'a cut binary names each side by its size',
      { baseContent: null, oursContent: null, theirsContent: null, mergedContent: null, baseSize: 20 << 20, oursSize: (20 << 20) + 5000, theirsSize: null },
      ['Binary file, 20.0 MiB', 'Binary file, 20.0 MiB', 'Not in this version'],
      'Binary files cannot be edited here; pick a version above.',
    ],
    [
      'a binary sent whole names each side by its bytes',
      { baseContent: null, oursContent: null, theirsContent: null, baseContentBase64: 'AAECAw==', oursContentBase64: 'AAECAwQF', theirsContentBase64: null },
      ['Binary file, 4 B', 'Binary file, 6 B', 'Not in this version'],
      'Base version and manual edit are unavailable for binary files',
    ],
  ])('%s', async (_name, sides, labels, hint) => {
    answer = preview([conflict('movie.mp4', sides)]);
    await open();
    expect(view.all('pane-side').map((e) => e.textContent)).toEqual(labels);
    expect(view.get('conflict-hint').textContent).toBe(hint);
  });
});

/** A conflict of two blocks merged as text, with one clean change of each line. */
function pyFile(path: string, extra: Partial<MergeFilePreview> = {}): MergeFilePreview {
  const at = (line: number) => ({ line, count: 1 });
  return conflict(path, {
    baseContent: 'a\nb\nc\nd\n',
    oursContent: 'A\nb\nC\nd\n',
    theirsContent: 'T\nb\nC2\nd2\n',
    mergedContent: '<<<<<<<\nA\n|||||||\na\n=======\nT\n>>>>>>>\nb\n<<<<<<<\nC\n|||||||\nc\n=======\nC2\n>>>>>>>\nd2\n',
    blocks: [
      { base: at(1), ours: at(1), theirs: at(1) },
      { base: at(3), ours: at(3), theirs: at(3) },
    ],
    cleanFromOurs: 0,
    cleanFromTheirs: 1,
    ...extra,
  });
}

/** The record a preview sends for a file it had no room for. */
function unloaded(file: MergeFilePreview): MergeFilePreview {
  const { baseContentBase64: _b, oursContentBase64: _o, theirsContentBase64: _t, mergedContentBase64: _m, ...rest } = file;
  return { ...rest, baseContent: null, oursContent: null, theirsContent: null, mergedContent: null, baseSize: 8, oursSize: 8, theirsSize: 11, loaded: false } as MergeFilePreview;
}

const names = (n: number) => Array.from({ length: n }, (_, i) => `src/m${String(i).padStart(4, '0')}.py`);
const drawnPaths = () => view.all('conflict-card').map((c) => c.dataset.path);
const cardOfPath = (path: string) => document.querySelector<HTMLElement>(`[data-testid="conflict-card"][data-path="${path}"]`);
const inCard = (card: HTMLElement, id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
/** Lets the list draw, a few cards a frame, every card near its view. */
async function frames(): Promise<void> {
  // Real frames, not a span of time: on a loaded machine a fixed wait may hold fewer of them.
  const frame = () => new Promise((r) => (typeof requestAnimationFrame === 'undefined' ? setTimeout(r, 5) : requestAnimationFrame(r)));
  for (let i = 0; i < 16; i++) {
    await settle(frame);
  }
}
/** Scrolls the dialog's body as the wheel or the scroll bar would. */
const scrollBody = async (top: number) => {
  await settle(() => {
    const body = view.get('merge-body');
    body.scrollTop = top;
    body.dispatchEvent(new Event('scroll'));
  });
  await frames();
};
/** Lets a round of record fetches start and answer. */
const fetchRound = () => settle(() => new Promise((r) => setTimeout(r, ROUND_DELAY_MS + 10)));
const notDrawn = () => view.all('merge-card-placeholder').reduce((n, e) => n + Number(e.dataset.cards ?? 1), 0);

describe('merge dialog with many conflicted files', () => {
  it('draws only the cards near its view, and keeps each card\'s choices while it is not drawn', async () => {
    answer = preview(names(300).map((p) => pyFile(p)));
    await open();
    await frames();
    const first = drawnPaths();
    expect(first[0]).toBe('src/m0000.py');
    expect(first.length).toBeGreaterThan(1);
    expect(first.length).toBeLessThan(15);
    expect(notDrawn()).toBe(300 - first.length);
    // A whole pick on the first card, block picks on the second.
    await click(inCard(cardOfPath('src/m0000.py')!, 'pane-theirs'));
    const second = cardOfPath('src/m0001.py')!;
    await click(inCard(second, 'conflict-by-block'));
    await click(second.querySelector<HTMLElement>('[data-block="1"] [data-testid="block-pick-both"]')!);
    await scrollBody(1e9);
    expect(drawnPaths()).toContain('src/m0299.py');
    expect(drawnPaths()).not.toContain('src/m0000.py');
    await click(inCard(cardOfPath('src/m0299.py')!, 'pane-ours'));
    expect(view.get('merge-footer-status').textContent).toBe('298 files undecided');
    await scrollBody(0);
    const back = cardOfPath('src/m0001.py')!;
    expect(inCard(back, 'blocks-decided').textContent).toBe('1 of 2 conflicts decided');
    expect(back.querySelector('[data-block="1"] [aria-pressed="true"]')?.getAttribute('data-testid')).toBe('block-pick-both');
    expect(inCard(cardOfPath('src/m0000.py')!, 'pane-theirs').dataset.selected).toBe('true');
    expect(inCard(cardOfPath('src/m0000.py')!, 'conflict-decision').textContent).toBe("✓ Source's version");
    expect(inCard(back, 'conflict-decision').dataset.decision).toBe('none');
    expect(inCard(back, 'conflict-decision').textContent).toBe('1 of 2 conflicts decided');
    // The last block decides the second file; its mark follows.
    await click(back.querySelector<HTMLElement>('[data-block="0"] [data-testid="block-pick-ours"]')!);
    expect(inCard(cardOfPath('src/m0001.py')!, 'conflict-decision').textContent).toBe('✓ By conflict, 2 of 2');
    expect(view.get('merge-footer-status').textContent).toBe('297 files undecided');
  });

  it('after a jump draws a few new cards at a time, those in view first', async () => {
    answer = preview(names(300).map((p) => pyFile(p)));
    await open();
    await frames();
    await settle(() => {
      const body = view.get('merge-body');
      body.scrollTop = 200 * 276;
      body.dispatchEvent(new Event('scroll'));
    });
    expect(drawnPaths()).toEqual(['src/m0200.py', 'src/m0201.py'].slice(0, CARDS_PER_FRAME));
    expect(view.all('merge-card-placeholder').filter((e) => e.dataset.path).length).toBeGreaterThan(0);
    await frames();
    expect(drawnPaths().length).toBeGreaterThan(3);
    expect(view.all('merge-card-placeholder').filter((e) => e.dataset.path)).toEqual([]);
  });

  it('draws the cards of a view that waited for their records a few a frame too', async () => {
    const whole = names(300).map((p) => pyFile(p));
    answer = preview(whole.map((f, i) => (i < 3 ? f : unloaded(f))));
    const gate = deferred<void>();
    fake.handlers.lirn_merge_file = async (args) => {
      await gate.promise;
      return { ...whole.find((f) => f.path === args.file)!, loaded: true };
    };
    await open();
    await frames();
    await scrollBody(200 * 276);
    await fetchRound();
    expect(drawnPaths()).toEqual([]);
    // The round answers at once for the whole view: its cards still come a frame at a time.
    gate.resolve();
    for (let i = 0; i < 50 && drawnPaths().length === 0; i++) {
      await settle();
    }
    expect(drawnPaths().length).toBeGreaterThan(0);
    expect(drawnPaths().length).toBeLessThan(3);
    await frames();
    expect(drawnPaths().length).toBeGreaterThanOrEqual(3);
  });

  it('fetches the records the preview had no room for in rounds, as their cards come near the view', async () => {
    const whole = names(200).map((p) => pyFile(p));
    answer = preview(whole.map((f, i) => (i < 3 ? f : unloaded(f))));
    const byPath = new Map(whole.map((f) => [f.path, { ...f, loaded: true }]));
    // Answers wait for the test to let them through.
    let gate = deferred<void>();
    let inFlight = 0;
    let mostInFlight = 0;
    fake.handlers.lirn_merge_file = async (args) => {
      inFlight++;
      mostInFlight = Math.max(mostInFlight, inFlight);
      await gate.promise;
      inFlight--;
      if (args.file === 'src/m0150.py') {
        throw 'no file src/m0150.py in this merge';
      }
      return byPath.get(args.file as string)!;
    };
    const letThrough = async () => {
      gate.resolve();
      await fetchRound();
      await frames();
    };
    await open();
    await frames();
    // The first view: the preview's three cards, then stand-ins until their round answers.
    expect(drawnPaths().slice(0, 3)).toEqual(['src/m0000.py', 'src/m0001.py', 'src/m0002.py']);
    const waiting = view.all('merge-card-placeholder').filter((e) => e.dataset.path);
    expect(waiting.length).toBeGreaterThan(0);
    await fetchRound();
    await letThrough();
    for (const e of waiting) {
      expect(cardOfPath(e.dataset.path!)).not.toBeNull();
    }
    // A fast scroll over 140 cards: one round of those it passed on its way, then the view's.
    gate = deferred<void>();
    const asked = fake.callsOf('lirn_merge_file').length;
    for (let top = 1000; top < 140 * 276; top += 1000) {
      await settle(() => {
        const body = view.get('merge-body');
        body.scrollTop = top;
        body.dispatchEvent(new Event('scroll'));
      });
    }
    await scrollBody(148 * 276);
    await fetchRound();
    expect(fake.callsOf('lirn_merge_file').length - asked).toBeLessThanOrEqual(ROUND_FILES);
    await letThrough();
    await letThrough();
    const later = fake.callsOf('lirn_merge_file').slice(asked);
    expect(later.length).toBeLessThanOrEqual(2 * ROUND_FILES);
    expect(mostInFlight).toBeLessThanOrEqual(ROUND_FILES);
    expect(later[0]).toMatchObject({ path: '/p', source: SRC, target: TGT });
    expect(later.map((c) => c.file)).toContain('src/m0151.py');
    expect(view.get('merge-card-error').textContent).toBe('This file could not be loaded: no file src/m0150.py in this merge');
    // A fetched card is a card like any other.
    const fetched = cardOfPath('src/m0151.py')!;
    expect(inCard(fetched, 'pane-theirs').textContent).toContain('C2');
  });

  it('decides every undecided file at once after asking, loaded or not, naming the clean changes dropped', async () => {
    const files = names(40).map((p) => pyFile(p));
    answer = preview(files.map((f, i) => (i < 10 ? f : unloaded(f))));
    fake.handlers.lirn_merge_file = (args) => ({ ...files.find((f) => f.path === args.file)!, loaded: true });
    await open();
    await frames();
    await typeText(view.get('merge-message'), 'all at once');
    // Two files decided first: by the base pane and by blocks.
    await click(inCard(cardOfPath('src/m0000.py')!, 'pane-base'));
    const second = cardOfPath('src/m0001.py')!;
    await click(inCard(second, 'conflict-by-block'));
    await click(inCard(second, 'blocks-all-theirs'));
    await click(view.get('merge-all-ours'));
    // Keeping the target drops each file's one clean change of the source.
    expect(view.get('merge-all-ask').textContent).toContain("Keep the target's version of 38 undecided file(s)?");
    expect(view.get('merge-all-drops').textContent).toBe('This drops 38 change(s) that would merge cleanly.');
    expect(execute().disabled).toBe(true);
    await click(view.get('merge-all-confirm'));
    expect(view.q('merge-all-ask')).toBeNull();
    expect(view.get('merge-footer-status').textContent).toBe('aaaaaaa → bbbbbbb');
    expect((view.get('merge-all-theirs') as HTMLButtonElement).disabled).toBe(true);
    await scrollBody(1e9);
    await fetchRound();
    // The last card came after the choice; it shows the pick it was given.
    const last = cardOfPath('src/m0039.py')!;
    expect(inCard(last, 'pane-ours').dataset.selected).toBe('true');
    await click(inCard(last, 'pane-theirs'));
    await click(execute());
    const sent = fake.callsOf('lirn_merge')[0]!.resolutions as { path: string; choice: string }[];
    expect(sent).toHaveLength(40);
    const choice = Object.fromEntries(sent.map((r) => [r.path, r.choice]));
    expect([choice['src/m0000.py'], choice['src/m0001.py'], choice['src/m0002.py'], choice['src/m0020.py'], choice['src/m0039.py']]).toEqual([
      'merged',
      'blocks',
      'ours',
      'ours',
      'theirs',
    ]);
  });

  it('asks nothing when the question is called off', async () => {
    answer = preview(names(3).map((p) => pyFile(p)));
    await open();
    await frames();
    await click(view.get('merge-all-theirs'));
    expect(view.get('merge-all-ask').textContent).toContain("Use the source's version of 3 undecided file(s)?");
    expect(view.q('merge-all-drops')).toBeNull();
    await click(view.get('merge-all-cancel'));
    expect(view.q('merge-all-ask')).toBeNull();
    expect(view.get('merge-footer-status').textContent).toBe('3 files undecided');
  });

  it('starts manual edit of a file with blocks from its picks, and says so', async () => {
    answer = preview([pyFile('a.py'), conflict('b.txt')]);
    await open();
    await frames();
    const card = cardOfPath('a.py')!;
    await click(inCard(card, 'conflict-by-block'));
    await click(card.querySelector<HTMLElement>('[data-block="1"] [data-testid="block-pick-theirs"]')!);
    await click(inCard(card, 'conflict-edit'));
    expect(editorText(inCard(card, 'conflict-result'))).toBe('A\nb\nC2\nd2\n');
    expect(inCard(card, 'merge-edit-from-picks').textContent).toContain('Starts from the merged text');
    const plain = cardOfPath('b.txt')!;
    await click(inCard(plain, 'conflict-edit'));
    expect(editorText(inCard(plain, 'conflict-result'))).toBe('ours');
    expect(plain.querySelector('[data-testid="merge-edit-from-picks"]')).toBeNull();
  });
});

describe('merge dialog naming versions as the graph does', () => {
  // The common ancestor is version 1, the target version 2, the source version 3.
  const BASE = 'c'.repeat(64);
  beforeEach(async () => {
    await settle(() =>
      useRepositoryStore.setState({
        tree: graph([node(BASE, 1, [], [TGT, SRC]), node(TGT, 2, [BASE]), node(SRC, 3, [BASE])], TGT),
      }),
    );
  });
  afterEach(() => useSettingsStore.getState().updateLanguage('en-US'));

  const refusal = 'cannot merge: keeping letters as a file clashes with the folder letters/ of aaaaaaa';

  it.each([
    ['en-US', 'Version 3 (aaaaaaa) → Version 2 (bbbbbbb)', 'cannot merge: keeping letters as a file clashes with the folder letters/ of Version 3'],
    ['zh-CN', '版本 3（aaaaaaa） → 版本 2（bbbbbbb）', 'cannot merge: keeping letters as a file clashes with the folder letters/ of 版本 3'],
  ])('in %s, in the footer and in a refused merge', async (language, footer, error) => {
    await settle(() => useSettingsStore.getState().updateLanguage(language));
    answer = preview([conflict('letters')]);
    fake.handlers.lirn_merge = () => {
      throw refusal;
    };
    await open();
    await typeText(view.get('merge-message'), 'm');
    await click(inCard(cardOfPath('letters')!, 'pane-ours'));
    expect(view.get('merge-footer-status').textContent).toBe(footer);
    await click(execute());
    expect(view.get('merge-error').textContent).toBe(error);
  });

  it('in a refused preview', async () => {
    fake.handlers.lirn_merge_preview = () => {
      throw 'cannot merge: conf is a file in bbbbbbb and a folder in aaaaaaa';
    };
    await open();
    expect(view.get('merge-error').textContent).toBe('cannot merge: conf is a file in Version 2 and a folder in Version 3');
  });

  it('marks a file whose keeping would clash with a folder, and proposes the side that merges', async () => {
    // The target changed conf; the source deleted it and holds the folder conf/.
    const conf = conflict('conf', { theirsContent: null, clash: { folder: 'conf', version: SRC, choice: 'ours' } });
    answer = preview([conf, conflict('notes.txt')]);
    await open();
    await typeText(view.get('merge-message'), 'm');
    const card = cardOfPath('conf')!;
    expect(inCard(card, 'conflict-clash').textContent).toContain(
      "Keeping this file clashes with the folder conf/ of Version 3: use the source's side",
    );
    expect(inCard(card, 'pane-ours').dataset.clash).toBe('true');
    expect(cardOfPath('notes.txt')!.querySelector('[data-testid="conflict-clash"]')).toBeNull();
    // Keeping the target's side for every undecided file leaves conf to the source.
    await click(view.get('merge-all-ours'));
    expect(view.get('merge-all-turned').textContent).toBe('1 of them would clash with a folder if kept that way: they take the other side.');
    await click(view.get('merge-all-confirm'));
    expect(inCard(card, 'pane-theirs').dataset.selected).toBe('true');
    // Picked by hand, the clashing side stays the user's choice; the note's proposal undoes it.
    await click(inCard(card, 'pane-ours'));
    await click(inCard(card, 'conflict-clash-use'));
    expect(inCard(card, 'pane-theirs').dataset.selected).toBe('true');
    await click(execute());
    const sent = fake.callsOf('lirn_merge')[0]!.resolutions as { path: string }[];
    expect(sent.slice().sort((a, b) => a.path.localeCompare(b.path))).toEqual([
      { path: 'conf', choice: 'theirs', content: null, contentBase64: null },
      { path: 'notes.txt', choice: 'ours', content: null, contentBase64: null },
    ]);
  });
});

describe('decisions made by acts, never by views', () => {
  const card = () => cardOfPath('a.py')!;
  const decision = () => inCard(card(), 'conflict-decision');
  const result = () => inCard(card(), 'conflict-result');
  const pick = (block: number, side: string) => click(card().querySelector<HTMLElement>(`[data-block="${block}"] [data-testid="block-pick-${side}"]`)!);
  const footer = () => view.get('merge-footer-status').textContent;
  const openOne = async () => {
    answer = preview([pyFile('a.py')]);
    await open();
    await frames();
    await typeText(view.get('merge-message'), 'acts');
  };

  it.each<[string, () => Promise<void>, string, string]>([
    ['the target\'s pane', () => click(inCard(card(), 'pane-ours')), 'ours', "✓ Target's version"],
    ['the base pane', () => click(inCard(card(), 'pane-base')), 'base', '✓ The common base'],
    [
      'every block picked',
      async () => {
        await click(inCard(card(), 'conflict-by-block'));
        await pick(0, 'theirs');
        await pick(1, 'both');
      },
      'blocks',
      '✓ By conflict, 2 of 2',
    ],
    [
      'one block of two picked',
      async () => {
        await click(inCard(card(), 'conflict-by-block'));
        await pick(1, 'base');
      },
      'none',
      '1 of 2 conflicts decided',
    ],
    [
      'typed text',
      async () => {
        await click(inCard(card(), 'conflict-edit'));
        await replaceEditorText(result(), 'typed\n');
      },
      'edit',
      '✓ Edited by hand',
    ],
  ])('%s stands through every view switch, and the card says so', async (_name, decide, kind, words) => {
    await openOne();
    expect(decision().dataset.decision).toBe('none');
    expect(decision().textContent).toBe('Undecided: 2 conflict(s)');
    await decide();
    const status = footer();
    for (const segment of ['conflict-select', 'conflict-edit', 'conflict-by-block', 'conflict-edit', 'conflict-select', 'conflict-by-block', 'conflict-select']) {
      await click(inCard(card(), segment));
      expect([segment, decision().dataset.decision, decision().textContent, footer()]).toEqual([segment, kind, words, status]);
    }
    expect(execute().disabled).toBe(kind === 'none');
  });

  it('keeps typed text aside through a whole-file pick, which "use the text you typed" makes the result again', async () => {
    await openOne();
    await click(inCard(card(), 'conflict-edit'));
    expect(editorText(result())).toBe('A\nb\nC\nd2\n');
    expect(card().querySelector('[data-testid="conflict-restart"]')).toBeNull();
    await replaceEditorText(result(), 'mine\n');
    expect(card().querySelector('[data-testid="conflict-use-text"]')).toBeNull();
    await click(inCard(card(), 'conflict-select'));
    await click(inCard(card(), 'pane-theirs'));
    expect(decision().dataset.decision).toBe('theirs');
    await click(inCard(card(), 'conflict-edit'));
    // The editor shows what will be written: the source's text.
    expect(editorText(result())).toBe('T\nb\nC2\nd2\n');
    expect(inCard(card(), 'conflict-text-kept').textContent).toContain('decided otherwise');
    expect(decision().dataset.decision).toBe('theirs');
    await click(inCard(card(), 'conflict-use-typed'));
    expect(editorText(result())).toBe('mine\n');
    expect(decision().dataset.decision).toBe('edit');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([{ path: 'a.py', choice: 'merged', content: 'mine\n', contentBase64: null }]);
  });

  it('shows the stored picks again after another act decided, and a pick or "use these picks" decides by them', async () => {
    await openOne();
    await click(inCard(card(), 'conflict-by-block'));
    await click(inCard(card(), 'blocks-all-theirs'));
    expect(card().querySelector('[data-testid="conflict-use-picks"]')).toBeNull();
    await click(inCard(card(), 'conflict-edit'));
    await replaceEditorText(result(), 'by hand\n');
    await click(inCard(card(), 'conflict-by-block'));
    expect(decision().dataset.decision).toBe('edit');
    expect(inCard(card(), 'blocks-decided').textContent).toBe(
      'Decided by the text typed in Manual edit — picking here decides it block by block instead · 2 of 2 picked so far',
    );
    expect(card().querySelectorAll('[aria-pressed="true"][data-testid="block-pick-theirs"]')).toHaveLength(2);
    await click(inCard(card(), 'conflict-use-picks'));
    expect(decision().dataset.decision).toBe('blocks');
    // The text typed is kept aside; the editor shows the picks' text, the result.
    await click(inCard(card(), 'conflict-edit'));
    expect(editorText(result())).toBe('T\nb\nC2\nd2\n');
    expect(inCard(card(), 'conflict-text-kept')).not.toBeNull();
    await replaceEditorText(result(), 'by hand again\n');
    await click(inCard(card(), 'conflict-by-block'));
    await pick(0, 'theirs');
    expect(decision().textContent).toBe('✓ By conflict, 2 of 2');
    await click(execute());
    expect(fake.callsOf('lirn_merge')[0]!.resolutions).toEqual([
      { path: 'a.py', choice: 'blocks', picks: ['theirs', 'theirs'], content: null, contentBase64: null },
    ]);
  });

  it('starts manual edit again from the picks only when asked, after typed text', async () => {
    await openOne();
    await click(inCard(card(), 'conflict-by-block'));
    await pick(0, 'theirs');
    await click(inCard(card(), 'conflict-edit'));
    expect(editorText(result())).toBe('T\nb\nC\nd2\n');
    await replaceEditorText(result(), 'typed\n');
    await click(inCard(card(), 'conflict-by-block'));
    await click(inCard(card(), 'conflict-edit'));
    expect(editorText(result())).toBe('typed\n');
    expect(card().querySelector('[data-testid="merge-edit-from-picks"]')).toBeNull();
    await click(inCard(card(), 'conflict-restart'));
    expect(inCard(card(), 'conflict-restart-ask').textContent).toContain('Replace the text you typed?');
    await click(inCard(card(), 'conflict-restart-cancel'));
    expect(card().querySelector('[data-testid="conflict-restart-ask"]')).toBeNull();
    expect(editorText(result())).toBe('typed\n');
    await click(inCard(card(), 'conflict-restart'));
    await click(inCard(card(), 'conflict-restart-confirm'));
    // The typed text decided, so the picks' text takes its place as the result.
    expect(editorText(result())).toBe('T\nb\nC\nd2\n');
    expect(decision().dataset.decision).toBe('edit');
  });

  it('decides partly decided files by their picks with the side for the rest, counting them apart', async () => {
    answer = preview(names(4).map((p) => pyFile(p)));
    await open();
    await frames();
    await typeText(view.get('merge-message'), 'bulk');
    // m0000: one block of two picked; m0001: the source's pane; m0002 and m0003 undecided.
    const first = cardOfPath('src/m0000.py')!;
    await click(inCard(first, 'conflict-by-block'));
    await click(first.querySelector<HTMLElement>('[data-block="1"] [data-testid="block-pick-both"]')!);
    await click(inCard(cardOfPath('src/m0001.py')!, 'pane-theirs'));
    await click(view.get('merge-all-ours'));
    expect(view.get('merge-all-ask').textContent).toContain("Keep the target's version of 2 undecided file(s)?");
    expect(view.get('merge-all-partly').textContent).toBe('1 partly decided file(s) keep their picks; their undecided conflicts keep the target.');
    // Only the whole picks drop the source's clean change.
    expect(view.get('merge-all-drops').textContent).toBe('This drops 2 change(s) that would merge cleanly.');
    expect(view.get('merge-all-confirm').textContent).toBe('Decide 3 file(s)');
    await click(view.get('merge-all-confirm'));
    expect(inCard(cardOfPath('src/m0000.py')!, 'conflict-decision').textContent).toBe('✓ By conflict, 2 of 2');
    expect(inCard(cardOfPath('src/m0000.py')!, 'blocks-decided').textContent).toBe('2 of 2 conflicts decided');
    await click(execute());
    const sent = fake.callsOf('lirn_merge')[0]!.resolutions as { path: string }[];
    expect(Object.fromEntries(sent.map((r) => [r.path, r]))).toEqual({
      'src/m0000.py': { path: 'src/m0000.py', choice: 'blocks', picks: ['ours', 'both'], content: null, contentBase64: null },
      'src/m0001.py': { path: 'src/m0001.py', choice: 'theirs', content: null, contentBase64: null },
      'src/m0002.py': { path: 'src/m0002.py', choice: 'ours', content: null, contentBase64: null },
      'src/m0003.py': { path: 'src/m0003.py', choice: 'ours', content: null, contentBase64: null },
    });
  });

  it('asks about partly decided files alone when no file is undecided whole', async () => {
    await openOne();
    await click(inCard(card(), 'conflict-by-block'));
    await pick(0, 'base');
    await click(view.get('merge-all-theirs'));
    expect(Array.from(view.get('merge-all-ask').querySelectorAll('div'), (d) => d.textContent).slice(0, 1)).toEqual([
      '1 partly decided file(s) keep their picks; their undecided conflicts take the source.',
    ]);
    expect(view.q('merge-all-drops')).toBeNull();
    await click(view.get('merge-all-confirm'));
    expect(decision().dataset.decision).toBe('blocks');
  });
});

describe('what holds back a merge whose conflicts are all decided', () => {
  it.each<[string, string, boolean, boolean, string]>([
    ['en-US', '', false, false, "Enter the merged version's description to execute the merge"],
    ['en-US', 'done', true, false, 'Confirm the unsaved changes above to execute the merge'],
    ['en-US', ' ', true, false, 'Enter a description and confirm the unsaved changes to execute the merge'],
    ['en-US', 'done', true, true, 'aaaaaaa → bbbbbbb'],
    ['zh-CN', '', false, false, '请填写合并后版本描述，才能执行合并'],
    ['zh-CN', 'done', true, false, '请先确认上方的未保存改动，才能执行合并'],
    ['zh-CN', '', true, false, '请填写合并后版本描述并确认未保存的改动，才能执行合并'],
  ])('in %s, description %j, dirty %s, confirmed %s: %j', async (lang, message, dirty, confirm, text) => {
    setLanguage(lang);
    if (dirty) {
      await settle(() => useRepositoryStore.setState({ status: status(TGT, { new_files: ['n'] }) }));
    }
    answer = preview([conflict('a.txt')]);
    await open();
    await click(view.get('pane-ours'));
    await typeText(view.get('merge-message'), message);
    if (confirm) {
      await click(view.get('merge-confirm'));
    }
    expect(view.get('merge-footer-status').textContent).toBe(text);
    expect(execute().disabled).toBe(text !== 'aaaaaaa → bbbbbbb');
    expect(execute().title).toBe(text === 'aaaaaaa → bbbbbbb' ? '' : text);
  });

  it('says so for a merge without conflicts too', async () => {
    answer = preview([]);
    await open();
    expect(view.get('merge-footer-status').textContent).toBe("Enter the merged version's description to execute the merge");
  });
});
