import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeBlock, MergeFilePreview, MergePreview } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { useUiStore } from '../../stores/ui';
import { conflictsPreview, mergeFile } from '../../test/fixtures';
import { click, pressKey, render, settle, typeText, type Rendered } from '../../test/render';
import { FILE_ROW_PX } from './FileList';
import { dialogBackend } from '../../test/mergeDialog';
import { MergeDialog } from '../MergeDialog';

const SRC = 'a'.repeat(64);
const TGT = 'b'.repeat(64);
/** A card of the files below before it is drawn and measured, as the list guesses it. */
const CARD_PX = 276;

const at = (line: number): MergeBlock['base'] => ({ line, count: 1 });
/** A small text conflicted in two blocks, or in `blocks` blocks. */
function textFile(path: string, blocks = 2): MergeFilePreview {
  const lines = (word: string) => Array.from({ length: blocks * 4 }, (_, k) => (k % 4 === 1 ? `${word} ${k}\n` : `row ${k}\n`)).join('');
  return mergeFile(path, 'Conflict', {
    conflicts: blocks,
    baseContent: lines('base'),
    oursContent: lines('target'),
    theirsContent: lines('source'),
    mergedContent: null,
    blocks: Array.from({ length: blocks }, (_, k) => ({ base: at(k * 4 + 2), ours: at(k * 4 + 2), theirs: at(k * 4 + 2) })),
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });
}

const preview = conflictsPreview;

let view: Rendered;
let answer: MergePreview;

beforeEach(async () => {
  dialogBackend({ lirn_merge_preview: () => answer });
  view = await render(<MergeDialog />);
});

afterEach(async () => {
  await view.unmount();
});

const names = (n: number) => Array.from({ length: n }, (_, i) => `src/f${String(i).padStart(4, '0')}.txt`);
async function open(files: MergeFilePreview[]): Promise<void> {
  answer = preview(files);
  await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
  await frames();
}
async function frames(): Promise<void> {
  const frame = () => new Promise((r) => (typeof requestAnimationFrame === 'undefined' ? setTimeout(r, 5) : requestAnimationFrame(r)));
  for (let i = 0; i < 8; i++) {
    await settle(frame);
  }
}
const rows = () => view.all('merge-file-row');
const row = (path: string) => rows().find((r) => r.dataset.path === path)!;
const cardOfPath = (path: string) => document.querySelector<HTMLElement>(`[data-testid="conflict-card"][data-path="${path}"]`);
const inCard = (path: string, id: string) => cardOfPath(path)!.querySelector<HTMLElement>(`[data-testid="${id}"]`)!;
/** The card the cards' box shows at its top. */
const cardsTop = () => view.get('merge-body').scrollTop / CARD_PX;
/** Scrolls as the wheel does. */
const scroll = (el: HTMLElement, top: number) =>
  settle(() => {
    el.dispatchEvent(new Event('wheel'));
    el.scrollTop = top;
    el.dispatchEvent(new Event('scroll'));
  });

describe('the list of conflicted files', () => {
  it('draws the rows near its view in path order, each with its decision, and counts the decided files', async () => {
    await open(names(3000).map((p) => textFile(p)));
    const first = rows();
    expect(first.length).toBeGreaterThan(3);
    expect(first.length).toBeLessThan(40);
    expect(first.map((r) => r.dataset.path)).toEqual(names(first.length));
    expect(first.every((r) => r.dataset.decision === 'none')).toBe(true);
    expect(view.get('merge-files-decided').textContent).toBe('0 of 3,000 files decided');
    await click(inCard('src/f0000.txt', 'pane-theirs'));
    await click(inCard('src/f0001.txt', 'conflict-by-block'));
    await click(cardOfPath('src/f0001.txt')!.querySelector<HTMLElement>('[data-block="0"] [data-testid="block-pick-ours"]')!);
    expect(row('src/f0000.txt').dataset.decision).toBe('theirs');
    // One of two blocks picked leaves the file undecided.
    expect(row('src/f0001.txt').dataset.decision).toBe('none');
    await click(cardOfPath('src/f0001.txt')!.querySelector<HTMLElement>('[data-block="1"] [data-testid="block-pick-ours"]')!);
    expect(row('src/f0001.txt').dataset.decision).toBe('blocks');
    expect(view.get('merge-files-decided').textContent).toBe('2 of 3,000 files decided');
    // The end of the list: only its last rows are drawn.
    await scroll(view.get('merge-file-list'), 3000 * FILE_ROW_PX);
    const last = rows().map((r) => r.dataset.path);
    expect(last.at(-1)).toBe('src/f2999.txt');
    expect(last.length).toBeLessThan(40);
  });

  it('brings the card of a clicked row into view, also the last one', async () => {
    await open(names(3000).map((p) => textFile(p)));
    await click(row('src/f0012.txt'));
    expect(cardsTop()).toBe(12);
    expect(cardOfPath('src/f0012.txt')).not.toBeNull();
    expect(row('src/f0012.txt').getAttribute('aria-current')).toBe('true');
    await scroll(view.get('merge-file-list'), 3000 * FILE_ROW_PX);
    await click(row('src/f2999.txt'));
    expect(cardsTop()).toBe(2999);
    expect(cardOfPath('src/f2999.txt')).not.toBeNull();
  });

  it('shows only the undecided files when asked, and the one the user is on', async () => {
    await open(names(40).map((p) => textFile(p)));
    await click(inCard('src/f0000.txt', 'pane-ours'));
    await click(inCard('src/f0002.txt', 'pane-ours'));
    await click(view.get('merge-filter-undecided'));
    await frames();
    expect(rows().slice(0, 3).map((r) => r.dataset.path)).toEqual(['src/f0001.txt', 'src/f0002.txt', 'src/f0003.txt']);
    expect(cardOfPath('src/f0000.txt')).toBeNull();
    expect(cardOfPath('src/f0001.txt')).not.toBeNull();
    // Moving on lets the decided file go, from the list and from the cards.
    await click(row('src/f0003.txt'));
    await frames();
    expect(rows().slice(0, 2).map((r) => r.dataset.path)).toEqual(['src/f0001.txt', 'src/f0003.txt']);
    expect(cardOfPath('src/f0002.txt')).toBeNull();
    await click(view.get('merge-filter-undecided'));
    expect(rows()[0]!.dataset.path).toBe('src/f0000.txt');
  });
});

describe('the counts', () => {
  it.each([
    ['en-US', '1 file with conflicts (3,000 conflicts) · 0 auto merged', '1 file undecided', 'Undecided: 3,000 conflict(s)'],
    ['zh-CN', '1 个文件有冲突（共 3,000 个冲突）· 0 个自动合并', '还有 1 个文件未处理', '未处理：3,000 个冲突'],
  ])('say files where they count files and conflicts where they count blocks, grouped alike (%s)', async (language, header, footer, card) => {
    setLanguage(language);
    await open([textFile('app.log', 3000)]);
    expect(view.get('merge-summary').textContent).toBe(header);
    expect(view.get('merge-footer-status').textContent).toBe(footer);
    expect(inCard('app.log', 'conflict-decision').textContent).toBe(card);
    await click(inCard('app.log', 'conflict-by-block'));
    expect(inCard('app.log', 'blocks-decided').textContent).toContain('3,000');
  });
});

describe('finding files by name', () => {
  const cards = () => Array.from(document.querySelectorAll<HTMLElement>('[data-testid="conflict-card"]'), (c) => c.dataset.path);

  it('narrows the list and the cards to the paths holding the text, with and without the undecided filter', async () => {
    await open(names(3000).map((p) => textFile(p)));
    await click(inCard('src/f0000.txt', 'pane-ours'));
    await scroll(view.get('merge-body'), 1000 * CARD_PX);
    await typeText(view.get('merge-file-search'), 'F050');
    await frames();
    // The cards show the first files found from the top (the browser tells the list of the scroll).
    expect(view.get('merge-body').scrollTop).toBe(0);
    await settle(() => view.get('merge-body').dispatchEvent(new Event('scroll')));
    await frames();
    const found = names(3000).filter((p) => p.includes('f050'));
    expect(rows().map((r) => r.dataset.path)).toEqual(found);
    expect(cards()).toEqual(found.slice(0, cards().length));
    expect(cards().length).toBeGreaterThan(0);
    // The next undecided file is looked for among them only.
    await click(view.get('merge-next-undecided'));
    expect(cardOfPath('src/f0500.txt')).not.toBeNull();
    await click(inCard('src/f0503.txt', 'pane-theirs'));
    await click(row('src/f0504.txt'));
    await click(view.get('merge-filter-undecided'));
    await frames();
    expect(rows().map((r) => r.dataset.path)).toEqual(found.filter((p) => p !== 'src/f0503.txt'));
    expect(cards()).not.toContain('src/f0503.txt');
    await typeText(view.get('merge-file-search'), 'nothing like it');
    await frames();
    expect(rows()).toHaveLength(0);
    expect(cards()).toHaveLength(0);
    expect(view.get('merge-file-search-none').textContent).toBe("No conflicted file's path holds \"nothing like it\"");
    // Emptied, the search gives back every undecided file, the filter still on.
    await typeText(view.get('merge-file-search'), '');
    await frames();
    expect(rows()[0]!.dataset.path).toBe('src/f0001.txt');
    expect(view.get('merge-files-decided').textContent).toBe('2 of 3,000 files decided');
  });
});

describe('the room of the list', () => {
  it.each([
    ['en-US', '1 of 4', 'undecided'],
    ['zh-CN', '1/4', '未处理'],
  ])('says how far a partly decided file is (%s)', async (language, partly, none) => {
    setLanguage(language);
    await open([textFile('a.txt', 4), textFile('b.txt', 4)]);
    await click(inCard('a.txt', 'conflict-by-block'));
    await click(cardOfPath('a.txt')!.querySelector<HTMLElement>('[data-block="2"] [data-testid="block-pick-theirs"]')!);
    const word = (path: string) => row(path).querySelector('[data-testid="merge-file-row-word"]')!.textContent;
    expect(row('a.txt').dataset.decision).toBe('none');
    expect(row('a.txt').dataset.partly).toBe('true');
    expect(word('a.txt')).toBe(partly);
    expect(word('b.txt')).toBe(none);
    expect(row('b.txt').dataset.partly).toBeUndefined();
  });

  it.each([
    [1, 0],
    [2, 1],
  ])('with %i conflicted file(s) shows %i list(s) of files and search(es)', async (n, lists) => {
    await open(names(n).map((p) => textFile(p)));
    expect(view.all('merge-file-list')).toHaveLength(lists);
    expect(view.all('merge-file-search')).toHaveLength(lists);
    // The card, the choices and the description are there either way.
    expect(view.all('conflict-card')).toHaveLength(n);
    expect(view.all('merge-all-ours')).toHaveLength(1);
    expect(view.all('merge-message')).toHaveLength(1);
  });

  it('shows 8 rows at first in a window 800 px high, grows and shrinks by a drag, and folds away', async () => {
    const before = window.innerHeight;
    window.innerHeight = 800;
    await open(names(3000).map((p) => textFile(p)));
    const list = () => document.querySelector<HTMLElement>('[data-testid="merge-file-list"]');
    expect(list()!.style.height).toBe(`${8 * FILE_ROW_PX + 2}px`);
    const handle = view.get('merge-file-list-resize');
    const pointer = (type: string, y: number) => settle(() => handle.dispatchEvent(new MouseEvent(type, { clientY: y, bubbles: true })));
    await pointer('pointerdown', 300);
    await pointer('pointermove', 300 + 4 * FILE_ROW_PX);
    await pointer('pointerup', 300 + 4 * FILE_ROW_PX);
    expect(list()!.style.height).toBe(`${12 * FILE_ROW_PX + 2}px`);
    await pointer('pointerdown', 300);
    await pointer('pointermove', 300 - 9 * FILE_ROW_PX);
    await pointer('pointerup', 300 - 9 * FILE_ROW_PX);
    expect(list()!.style.height).toBe(`${3 * FILE_ROW_PX + 2}px`);
    await click(view.get('merge-file-list-fold'));
    expect(list()).toBeNull();
    // The search stays, and still narrows the cards.
    await typeText(view.get('merge-file-search'), 'f2999');
    await frames();
    expect(cardOfPath('src/f2999.txt')).not.toBeNull();
    await click(view.get('merge-file-list-fold'));
    expect(list()!.style.height).toBe(`${1 * FILE_ROW_PX + 2}px`);
    expect(rows().map((r) => r.dataset.path)).toEqual(['src/f2999.txt']);
    window.innerHeight = before;
  });
});

describe('the order of the files', () => {
  // As the backend sends them: by the bytes of their paths.
  const byBytes = ['src/file0.txt', 'src/file1.txt', 'src/file10.txt', 'src/file11.txt', 'src/file2.txt', 'src/file3.txt', 'src/lib/a.txt'];
  const natural = ['src/file0.txt', 'src/file1.txt', 'src/file2.txt', 'src/file3.txt', 'src/file10.txt', 'src/file11.txt', 'src/lib/a.txt'];

  it('lists the files, draws their cards and goes to the next undecided one folder by folder, numbers by value', async () => {
    await open(byBytes.map((p) => textFile(p)));
    expect(rows().map((r) => r.dataset.path)).toEqual(natural);
    const cards = Array.from(document.querySelectorAll<HTMLElement>('[data-testid="conflict-card"]'), (c) => c.dataset.path);
    expect(cards).toEqual(natural.slice(0, cards.length));
    expect(cards.length).toBeGreaterThan(3);
    for (const path of natural.slice(0, 2)) {
      await click(inCard(path, 'pane-ours'));
    }
    await click(view.get('merge-next-undecided'));
    expect(cardsTop()).toBe(2);
    expect(rows().find((r) => r.getAttribute('aria-current') === 'true')?.dataset.path).toBe('src/file2.txt');
  });
});

describe('next undecided', () => {
  it('brings the next undecided file into view, by button and by key, but not while typing', async () => {
    await open(names(300).map((p) => textFile(p)));
    await click(inCard('src/f0000.txt', 'pane-ours'));
    await click(inCard('src/f0001.txt', 'pane-ours'));
    await click(view.get('merge-next-undecided'));
    expect(cardsTop()).toBe(2);
    expect(cardOfPath('src/f0002.txt')).not.toBeNull();
    await click(inCard('src/f0003.txt', 'pane-theirs'));
    await pressKey(document.body, 'n');
    // The file the user is on is in view: the next after it, skipping the decided one.
    expect(cardsTop()).toBe(4);
    await pressKey(view.get('merge-message'), 'n');
    expect(cardsTop()).toBe(4);
    // Scrolled away by hand, the next is counted from the view.
    await scroll(view.get('merge-body'), 100 * CARD_PX);
    await frames();
    await click(view.get('merge-next-undecided'));
    expect(cardsTop()).toBe(100);
  });

  it('brings the next undecided conflict of a file into view, by button and by key', async () => {
    await open([textFile('big.txt', 400), textFile('small.txt')]);
    await click(inCard('big.txt', 'conflict-by-block'));
    const list = view.get('blocks-list');
    for (const k of [0, 1, 2]) {
      await click(cardOfPath('big.txt')!.querySelector<HTMLElement>(`[data-block="${k}"] [data-testid="block-pick-ours"]`)!);
    }
    await click(view.get('block-next-undecided'));
    const third = list.scrollTop;
    expect(third).toBeGreaterThan(0);
    await scroll(list, third);
    expect(cardOfPath('big.txt')!.querySelector('[data-block="3"]')).not.toBeNull();
    await pressKey(document.body, 'c');
    const fourth = list.scrollTop;
    await scroll(list, fourth);
    expect(cardOfPath('big.txt')!.querySelector('[data-block="4"]')).not.toBeNull();
    await pressKey(document.body, 'c');
    // Blocks of the same lines are guessed the same height: each next one a block further.
    expect(fourth).toBeGreaterThan(third);
    expect(list.scrollTop - fourth).toBeCloseTo(fourth - third, 3);
    // Nothing left to go to once every block is decided.
    await click(view.get('blocks-all-theirs'));
    expect((view.get('block-next-undecided') as HTMLButtonElement).disabled).toBe(true);
  });
});
