import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeBlock, MergeFilePreview, MergePreview, MergeRegion, MergeResolution } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { useUiStore } from '../../stores/ui';
import { deferred, type FakePlatform } from '../../test/fakePlatform';
import { conflictsPreview, mergeFile } from '../../test/fixtures';
import { editorText } from '../../test/editor';
import { click, render, settle, typeText, type Rendered } from '../../test/render';
import { dialogBackend } from '../../test/mergeDialog';
import { MergeDialog } from '../MergeDialog';

const SRC = 'a'.repeat(64);
const TGT = 'b'.repeat(64);

/** 200 lines; `changes` maps a line number to its text in this side. */
const notes = (changes: Record<number, string> = {}) =>
  Array.from({ length: 200 }, (_, k) => `${changes[k + 1] ?? `note line ${k + 1}`}\n`).join('');
const block = (line: number, count = 1): MergeBlock => ({ base: { line, count }, ours: { line, count }, theirs: { line, count } });

/**
 * The target changed lines 10 and 150, the source lines 10 and 80: one conflict, and one clean
 * change on each line.
 */
const caseTwo = mergeFile('notes.txt', 'Conflict', {
  baseContent: notes(),
  oursContent: notes({ 10: 'target wrote line 10', 150: 'target wrote line 150' }),
  theirsContent: notes({ 10: 'source wrote line 10', 80: 'source wrote line 80' }),
  blocks: [block(10)],
  cleanFromOurs: 1,
  cleanFromTheirs: 1,
  baseConflicted: false,
});

/** Conflicts at the first line, in the middle and at the last line. */
const threeBlocks = mergeFile('edges.txt', 'Conflict', {
  baseContent: notes(),
  oursContent: notes({ 1: 'target first', 100: 'target middle', 200: 'target last' }),
  theirsContent: notes({ 1: 'source first', 100: 'source middle', 200: 'source last' }),
  blocks: [block(1), block(100), block(200)],
  cleanFromOurs: 0,
  cleanFromTheirs: 0,
  baseConflicted: false,
});

const preview = conflictsPreview;

let fake: FakePlatform;
let view: Rendered;
let answer: MergePreview;

beforeEach(async () => {
  fake = dialogBackend({ lirn_merge_preview: () => answer });
  view = await render(<MergeDialog />);
});

afterEach(async () => {
  await view.unmount();
});

async function open(...files: MergeFilePreview[]): Promise<void> {
  answer = preview(files);
  await settle(() => useUiStore.getState().requestMerge(SRC, TGT));
}

const within = (el: HTMLElement, id: string) => Array.from(el.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`));
const one = (el: HTMLElement, id: string) => {
  const found = within(el, id);
  expect(found, id).toHaveLength(1);
  return found[0]!;
};
const blockEls = () => view.all('conflict-block');
/**
 * A block's lines as shown, side after side, each as its number and its text, without the filler
 * rows; `inBlock` keeps only the block's own lines.
 */
function shownLines(block: HTMLElement, inBlock = false): string[] {
  const out: string[] = [];
  for (const side of block.querySelectorAll<HTMLElement>('[data-side]')) {
    const numbers = Array.from(side.querySelectorAll<HTMLElement>('[data-gutter] > div'));
    const texts = Array.from(side.querySelectorAll<HTMLElement>('[data-lines] > div'));
    texts.forEach((seg, k) => {
      if (seg.dataset.testid === 'block-empty-side' || (inBlock && seg.dataset.inBlock !== 'true')) {
        return;
      }
      const n = numbers[k]!.textContent!.split('\n');
      // A filler row has no number: it stands beside another side's line, it is not one.
      seg.textContent!.split('\n').forEach((line, j) => n[j] !== ' ' && out.push(n[j] + line));
    });
  }
  return out;
}
/** The pressed pick of each drawn block, or "-". */
const pressed = () => blockEls().map((b) => b.querySelector('[aria-pressed="true"]')?.getAttribute('data-testid')?.replace('block-pick-', '') ?? '-');
const footer = () => view.get('merge-footer-status').textContent;

async function executeWith(message: string) {
  await typeText(view.get('merge-message'), message);
  const execute = view.get('merge-execute') as HTMLButtonElement;
  expect(execute.disabled).toBe(false);
  await click(execute);
  return fake.callsOf('lirn_merge')[0]!.resolutions as MergeResolution[];
}

describe('deciding conflicts one by one', () => {
  it('offers the view only for a conflict merged as text', async () => {
    await open(caseTwo, mergeFile('movie.mp4', 'Conflict', { oursContent: null, theirsContent: null, oursContentBase64: 'AA==', theirsContentBase64: 'AQ==', blocks: null }));
    const cardOf = (path: string) => view.all('conflict-card').find((c) => c.dataset.path === path)!;
    const [notesCard, movieCard] = [cardOf('notes.txt'), cardOf('movie.mp4')];
    expect(within(notesCard, 'conflict-by-block')).toHaveLength(1);
    expect(within(movieCard, 'conflict-by-block')).toHaveLength(0);
  });

  it('shows each block beside its context in the three sides, and writes a pick per block once all are decided', async () => {
    await open(threeBlocks);
    await click(view.get('conflict-by-block'));
    expect(view.get('blocks-decided').textContent).toBe('0 of 3 conflicts decided');
    const [first, , last] = blockEls() as [HTMLElement, HTMLElement, HTMLElement];
    expect(first.textContent).toContain('Conflict 1 of 3');
    // The first block has no lines before it; the last none after it.
    const marked = (b: HTMLElement) => shownLines(b, true);
    expect(marked(first)).toEqual(['1note line 1', '1target first', '1source first']);
    expect(marked(last)).toEqual(['200note line 200', '200target last', '200source last']);
    expect(first.textContent).toContain('Keep target · Lines 1–1');
    expect(shownLines(first).at(-1)).toBe('4note line 4');
    expect(shownLines(last)[0]).toBe('197note line 197');
    expect(footer()).toBe('1 file undecided');

    await click(one(first, 'block-pick-ours'));
    await click(one(blockEls()[1]!, 'block-pick-base'));
    await click(one(blockEls()[1]!, 'block-pick-theirs'));
    expect(view.get('blocks-decided').textContent).toBe('2 of 3 conflicts decided');
    expect(footer()).toBe('1 file undecided');
    await click(one(blockEls()[2]!, 'block-pick-both'));
    expect(pressed()).toEqual(['ours', 'theirs', 'both']);
    expect(view.get('blocks-decided').textContent).toBe('3 of 3 conflicts decided');
    expect(await executeWith('one by one')).toEqual([
      { path: 'edges.txt', choice: 'blocks', picks: ['ours', 'theirs', 'both'], content: null, contentBase64: null },
    ]);
  });

  it('fills only the undecided blocks from one side, keeping the picks made', async () => {
    await open(threeBlocks);
    await click(view.get('conflict-by-block'));
    await click(one(blockEls()[1]!, 'block-pick-both'));
    await click(view.get('blocks-all-theirs'));
    expect(view.q('blocks-all-ask')).toBeNull();
    expect(pressed()).toEqual(['theirs', 'both', 'theirs']);
    expect(await executeWith('all')).toEqual([
      { path: 'edges.txt', choice: 'blocks', picks: ['theirs', 'both', 'theirs'], content: null, contentBase64: null },
    ]);
  });

  it('decides every block from one side at once, then one block otherwise', async () => {
    await open(threeBlocks);
    await click(view.get('conflict-by-block'));
    await click(view.get('blocks-all-theirs'));
    expect(pressed()).toEqual(['theirs', 'theirs', 'theirs']);
    await click(one(blockEls()[0]!, 'block-pick-ours'));
    expect(pressed()).toEqual(['ours', 'theirs', 'theirs']);
    expect(view.get('blocks-decided').textContent).toBe('3 of 3 conflicts decided');
    // Every block has a pick: replacing them asks first, and keeping them changes nothing.
    await click(view.get('blocks-all-ours'));
    expect(view.get('blocks-all-ask').textContent).toContain("Every conflict already has a pick. Replace all 3 with the target's lines?");
    await click(view.get('blocks-all-keep'));
    expect(view.q('blocks-all-ask')).toBeNull();
    expect(pressed()).toEqual(['ours', 'theirs', 'theirs']);
    await click(view.get('blocks-all-ours'));
    await click(view.get('blocks-all-replace'));
    expect(pressed()).toEqual(['ours', 'ours', 'ours']);
    expect(await executeWith('all')).toEqual([
      { path: 'edges.txt', choice: 'blocks', picks: ['ours', 'ours', 'ours'], content: null, contentBase64: null },
    ]);
  });

  it.each([
    ['version select', 'conflict-select', null],
    ['manual edit', 'conflict-edit', threeBlocks.oursContent],
  ])('leaves for %s still decided by its picks, and comes back to them', async (_name, segment, text) => {
    await open(threeBlocks);
    await click(view.get('conflict-by-block'));
    await click(view.get('blocks-all-ours'));
    expect(footer()).not.toContain('unresolved');
    await click(view.get(segment));
    expect(view.q('conflict-blocks')).toBeNull();
    if (text !== null) {
      expect(editorText(view.get('conflict-result'))).toBe(text);
    }
    expect(footer()).not.toContain('unresolved');
    expect(view.get('conflict-decision').dataset.decision).toBe('blocks');
    await click(view.get('conflict-by-block'));
    expect(view.get('blocks-decided').textContent).toBe('3 of 3 conflicts decided');
    expect(pressed()).toEqual(['ours', 'ours', 'ours']);
    expect(footer()).not.toContain('unresolved');
  });

  it.each([
    ['a base', {}, ['ours', 'theirs', 'both', 'base'], false],
    ['a base made from several ancestors that holds conflicts', { baseConflicted: true }, ['ours', 'theirs', 'both'], true],
  ])('with %s offers the picks it can keep', async (_name, extra, picks, conflicted) => {
    await open({ ...caseTwo, ...extra });
    expect(view.q('conflict-base-conflicted')?.textContent ?? null).toBe(
      conflicted ? 'The common base was merged from several ancestors and holds conflicts of its own, so it cannot be picked' : null,
    );
    // The base pane is picked only where the base can be kept.
    await click(view.get('pane-base'));
    expect(view.get('pane-base').dataset.selected).toBe(conflicted ? 'false' : 'true');
    await click(view.get('conflict-by-block'));
    expect(Array.from(blockEls()[0]!.querySelectorAll('button'), (b) => b.dataset.testid)).toEqual(picks.map((p) => `block-pick-${p}`));
    expect(view.q('conflict-base-conflicted') !== null).toBe(conflicted);
  });
});

describe('a cut file decided one by one', () => {
  const text = (side: string, first: number, last: number) =>
    Array.from({ length: last - first + 1 }, (_, k) => `${side} ${first + k}\n`).join('');
  const region = (first: number, last: number): MergeRegion => ({
    base: { line: first, text: text('base', first, last) },
    ours: { line: first, text: text('ours', first, last) },
    theirs: { line: first, text: text('theirs', first, last) },
  });
  // A 40-line log with conflicts at lines 5, 8, 30 and 38; the region of the last one did not
  // fit the record's budget.
  const log = mergeFile('app.log', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 3 << 20,
    oursSize: 3 << 20,
    theirsSize: 3 << 20,
    regions: [region(2, 11), region(27, 33)],
    regionsLeftOut: 1,
    lineCounts: { base: 40, ours: 40, theirs: 40 },
    blocks: [block(5), block(8), block(30), block(38)],
    cleanFromOurs: 50,
    cleanFromTheirs: 50,
    baseConflicted: false,
  });

  it('lists every block in order, those past its regions first as placeholders, each with its picks', async () => {
    await open(log);
    await click(view.get('conflict-by-block'));
    expect(blockEls().map((b) => b.textContent!.match(/Conflict \d of 4/)![0])).toEqual(['Conflict 1 of 4', 'Conflict 2 of 4', 'Conflict 3 of 4', 'Conflict 4 of 4']);
    // Lines the region holds around the block, no more.
    expect(shownLines(blockEls()[2]!).filter((l) => l.includes('theirs'))).toEqual(
      ['27theirs 27', '28theirs 28', '29theirs 29', '30theirs 30', '31theirs 31', '32theirs 32', '33theirs 33'],
    );
    // The last block's lines are not held: its sides show the numbers of the lines to come.
    expect(view.all('block-placeholder')).toHaveLength(1);
    expect(blockEls()[3]!.contains(view.get('block-placeholder'))).toBe(true);
    expect(shownLines(blockEls()[3]!, true)).toEqual(['38 ', '38 ', '38 ']);
    expect(shownLines(blockEls()[3]!).map((l) => parseInt(l, 10))).toEqual([35, 36, 37, 38, 39, 40, 35, 36, 37, 38, 39, 40, 35, 36, 37, 38, 39, 40]);
    expect(view.q('blocks-not-shown')).toBeNull();
    for (const [k, pick] of [[0, 'ours'], [1, 'base'], [2, 'both'], [3, 'theirs']] as const) {
      await click(one(blockEls()[k]!, `block-pick-${pick}`));
    }
    expect(view.get('blocks-decided').textContent).toBe('4 of 4 conflicts decided');
    await click(view.get('blocks-all-theirs'));
    await click(view.get('blocks-all-replace'));
    await click(one(blockEls()[1]!, 'block-pick-ours'));
    expect(view.get('blocks-decided').textContent).toBe('4 of 4 conflicts decided');
    expect(await executeWith('log')).toEqual([
      { path: 'app.log', choice: 'blocks', picks: ['theirs', 'ours', 'theirs', 'theirs'], content: null, contentBase64: null },
    ]);
  });

  it('without regions, lists every block as a placeholder with its picks', async () => {
    await open({ ...log, regions: undefined, regionsLeftOut: undefined });
    await click(view.get('conflict-by-block'));
    expect(blockEls()).toHaveLength(4);
    expect(view.all('block-placeholder')).toHaveLength(4);
    await click(one(blockEls()[2]!, 'block-pick-base'));
    expect(view.get('blocks-decided').textContent).toBe('1 of 4 conflicts decided');
    await click(view.get('blocks-all-ours'));
    expect(view.get('blocks-decided').textContent).toBe('4 of 4 conflicts decided');
    expect(footer()).not.toContain('unresolved');
  });
});

describe('a whole-file pick', () => {
  it.each([
    ['the target drops the source\'s clean change', 'pane-ours', caseTwo, ['Drops 1 clean change(s) of the source']],
    ['the source drops the target\'s', 'pane-theirs', caseTwo, ['Drops 1 clean change(s) of the target']],
    ['the base drops both', 'pane-base', caseTwo, ['Drops 1 clean change(s) of the source', 'Drops 1 clean change(s) of the target']],
    ['drops nothing where the other line changed nothing else', 'pane-ours', threeBlocks, null],
  ])('says what it drops: %s', async (_name, pane, file, lines) => {
    await open(file);
    expect(view.q('conflict-drops')).toBeNull();
    await click(view.get(pane));
    const drops = view.q('conflict-drops');
    expect(drops && Array.from(drops.children, (c) => c.textContent)).toEqual(lines);
    // Typed text keeps what the user typed: nothing to warn of.
    await click(view.get('conflict-edit'));
    expect(view.q('conflict-drops')).toBeNull();
  });
});

/** 4,000 rows with a conflict in every 4th: 1,000 blocks. */
const thousandBlocks = (path: string) => {
  const lines = (word: string) => Array.from({ length: 4000 }, (_, k) => (k % 4 === 1 ? `${word} ${k}\n` : `row ${k}\n`)).join('');
  return mergeFile(path, 'Conflict', {
    baseContent: lines('base'),
    oursContent: lines('target'),
    theirsContent: lines('source'),
    blocks: Array.from({ length: 1000 }, (_, k) => block(k * 4 + 2)),
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });
};

describe('a file of a thousand conflicts', () => {
  const big = thousandBlocks('rows.csv');

  it('draws only the blocks near the list\'s view, and decides them all at once', async () => {
    await open(big);
    await click(view.get('conflict-by-block'));
    expect(blockEls().length).toBeGreaterThan(0);
    expect(blockEls().length).toBeLessThan(30);
    await click(view.get('blocks-all-ours'));
    expect(view.get('blocks-decided').textContent).toBe('1,000 of 1,000 conflicts decided');
    const list = view.get('blocks-list');
    // The drawn elements take other blocks as the list scrolls: a focused button lets go.
    const button = blockEls()[0]!.querySelector<HTMLElement>('[data-testid="block-pick-ours"]')!;
    button.focus();
    expect(document.activeElement).toBe(button);
    await settle(() => {
      list.scrollTop = 1e9;
      list.dispatchEvent(new Event('scroll'));
    });
    expect(list.contains(document.activeElement)).toBe(false);
    expect(blockEls().at(-1)!.textContent).toContain('Conflict 1,000 of 1,000');
    expect(pressed().every((p) => p === 'ours')).toBe(true);
    const resolutions = await executeWith('rows');
    expect(resolutions[0]!.picks).toHaveLength(1000);
  });
});

describe('long lines wrapped on request', () => {
  // A 5 MB line: the target changes a word at 60 %, the source another at 20 %.
  const words = Array.from({ length: 1_100_000 }, (_, k) => `w${k % 1000}`);
  const line = (list: string[]) => `${list.join(' ')}\n`;
  const at = (fraction: number) => Math.round(words.length * fraction);
  const huge = mergeFile('huge.txt', 'Conflict', {
    baseContent: `head\n${line(words)}tail\n`,
    oursContent: `head\n${line(words.map((w, k) => (k === at(0.6) ? 'TARGET' : w)))}tail\n`,
    theirsContent: `head\n${line(words.map((w, k) => (k === at(0.2) ? 'SOURCE' : w)))}tail\n`,
    blocks: [block(2)],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });

  it('wraps every pane from one toggle, in a bounded part of a 5 MB line that holds its change, rows kept level', async () => {
    expect(huge.oursContent!.length).toBeGreaterThan(5_000_000);
    await open(huge, threeBlocks);
    // A reply of megabytes takes the fake bridge a moment to hand over.
    for (let k = 0; k < 200 && !view.q('conflict-card'); k++) {
      await settle();
    }
    for (const card of view.all('conflict-card')) {
      await click(card.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
    }
    const toggle = view.get('merge-wrap') as HTMLInputElement;
    expect(toggle.parentElement!.textContent).toBe('Wrap long lines');
    expect(toggle.checked).toBe(false);
    await click(toggle);
    // Every card's blocks are wrapped.
    expect(view.all('conflict-block').every((b) => within(b, 'block-wrapped').length === 1)).toBe(true);
    const hugeCard = view.all('conflict-card').find((c) => c.dataset.path === 'huge.txt')!;
    const grid = one(within(hugeCard, 'conflict-block')[0]!, 'block-wrapped');
    const cell = (pane: string) => Array.from(grid.querySelectorAll<HTMLElement>(`[data-side="${pane}"]`)).find((c) => c.style.gridRow === '3')!;
    for (const pane of ['base', 'ours', 'theirs']) {
      // A bounded part: the text drawn is a thousand characters, not megabytes.
      expect(cell(pane).textContent!.length, pane).toBeLessThan(1200);
      expect(cell(pane).className).toContain('whitespace-pre-wrap');
    }
    expect(within(cell('ours'), 'changed-span').map((m) => m.textContent)).toEqual(['TARGET']);
    expect(within(cell('theirs'), 'changed-span').map((m) => m.textContent)).toEqual(['SOURCE']);
    expect(within(cell('ours'), 'line-before')).toHaveLength(1);
    // The long line stands in the same row in the three sides, the context around it too.
    expect(['base', 'ours', 'theirs'].map((p) => Array.from(grid.querySelectorAll<HTMLElement>(`[data-side="${p}"]`), (c) => c.style.gridRow))).toEqual([
      ['2', '3', '4'],
      ['2', '3', '4'],
      ['2', '3', '4'],
    ]);
    // The choice stays for the program's life: a new merge opens wrapped.
    await settle(() => useUiStore.getState().cancelMerge());
    await open(threeBlocks);
    expect((view.get('merge-wrap') as HTMLInputElement).checked).toBe(true);
    await click(view.get('conflict-by-block'));
    expect(within(view.all('conflict-block')[0]!, 'block-wrapped')).toHaveLength(1);
  });

  it('speaks Chinese in the zh interface', async () => {
    setLanguage('zh-CN');
    await open(threeBlocks);
    expect(view.get('merge-wrap').parentElement!.textContent).toBe('长行自动换行');
  });
});

describe('the place in a file\'s blocks', () => {
  const big = thousandBlocks;
  const small = (k: number) => mergeFile(`small${String(k).padStart(3, '0')}.txt`, 'Conflict', { blocks: null });
  const card = (path: string) => view.all('conflict-card').find((c) => c.dataset.path === path);
  const headings = (path: string) => Array.from(card(path)!.querySelectorAll('[data-testid="conflict-block"]'), (b) => b.textContent!.match(/Conflict \d+/)![0]);
  async function scrollTo(el: HTMLElement, top: number) {
    await settle(() => {
      el.scrollTop = top;
      el.dispatchEvent(new Event('scroll'));
    });
  }

  it('stays across view switches and when the card is drawn again after being scrolled away', async () => {
    await open(big('a.log'), ...Array.from({ length: 80 }, (_, k) => small(k)));
    await click(view.get('conflict-by-block'));
    const list = () => card('a.log')!.querySelector<HTMLElement>('[data-testid="blocks-list"]')!;
    await scrollTo(list(), 40_000);
    const at = list().scrollTop;
    const seen = headings('a.log');
    expect(seen).not.toContain('Conflict 1');
    // Version select and back; Manual edit and back.
    for (const other of ['conflict-select', 'conflict-edit']) {
      await click(card('a.log')!.querySelector<HTMLElement>(`[data-testid="${other}"]`)!);
      await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
      expect(list().scrollTop, other).toBe(at);
      expect(headings('a.log'), other).toEqual(seen);
    }
    // The card scrolled out of the dialog's view is no longer drawn; back, it opens where it was.
    const body = view.get('merge-body');
    await scrollTo(body, 1e9);
    expect(card('a.log')).toBeUndefined();
    await scrollTo(body, 0);
    expect(list().scrollTop).toBe(at);
    expect(headings('a.log')).toEqual(seen);
    // "Next undecided conflict" moves the place on, and that is kept too.
    await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="block-next-undecided"]')!);
    const next = list().scrollTop;
    expect(next).toBeGreaterThan(at);
    await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="conflict-select"]')!);
    await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
    expect(list().scrollTop).toBe(next);
  });

  it('is each file\'s own, and a new merge starts at the first block', async () => {
    await open(big('a.log'), big('b.log'));
    await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
    await click(card('b.log')!.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
    const list = (path: string) => card(path)!.querySelector<HTMLElement>('[data-testid="blocks-list"]')!;
    await scrollTo(list('a.log'), 20_000);
    expect(list('b.log').scrollTop).toBe(0);
    await settle(() => useUiStore.getState().cancelMerge());
    await open(big('a.log'), big('b.log'));
    await click(card('a.log')!.querySelector<HTMLElement>('[data-testid="conflict-by-block"]')!);
    expect(list('a.log').scrollTop).toBe(0);
    expect(headings('a.log')[0]).toBe('Conflict 1');
  });
});

describe('where a block\'s lines differ', () => {
  // A one-line JSON of 54 KB: the target inserts a key at 60 % of the line, the source changes a
  // value at 30 %.
  const entries = Array.from({ length: 2450 }, (_, k) => `"key${k}":"value ${k}"`);
  const json = (list: string[]) => `{${list.join(',')}}\n`;
  const at = (fraction: number) => Math.round(entries.length * fraction);
  const inserted = [...entries.slice(0, at(0.6)), '"inserted":"by the target"', ...entries.slice(at(0.6))];
  const changed = entries.map((e, k) => (k === at(0.3) ? `"key${k}":"changed by the source"` : e));
  const oneLine = mergeFile('data.json', 'Conflict', {
    baseContent: json(entries),
    oursContent: json(inserted),
    theirsContent: json(changed),
    blocks: [block(1)],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });

  const side = (pane: string) => blockEls()[0]!.querySelector<HTMLElement>(`[data-side="${pane}"]`)!;
  const marks = (pane: string) => within(side(pane), 'changed-span').map((s) => s.textContent);
  const before = (pane: string) => within(side(pane), 'line-before').map((s) => s.textContent);

  it('opens each side of a one-line file on its first difference, marked, with what comes before it', async () => {
    expect(json(entries).length).toBeGreaterThan(54_000);
    await open(oneLine);
    await click(view.get('conflict-by-block'));
    const bytesTo = (text: string, needle: string) => text.indexOf(needle);
    // The target's side opens just before the inserted key, and marks it.
    expect(marks('ours').join('')).toContain('inserted":"by the target');
    const oursAt = bytesTo(oneLine.oursContent!, '"inserted"');
    expect(before('ours')).toEqual([`… ${((oursAt - 7) / 1024).toFixed(1)} KiB before`]);
    // The source's side on its changed value.
    expect(marks('theirs').length).toBeGreaterThan(0);
    expect(within(side('theirs'), 'changed-span').every((m) => m.closest('[data-lines]')!.textContent!.includes('"changed by the source"'))).toBe(true);
    expect(before('theirs')).toHaveLength(1);
    expect(side('theirs').textContent).not.toContain('"key0"');
    // The base, compared with the target, opens where the target's differs from it.
    expect(before('base')).toEqual(before('ours'));
    expect(marks('base')).toEqual([]);
  });

  it('marks the changed words of short lines too, each side against the base and the base against the target', async () => {
    await open(
      mergeFile('short.txt', 'Conflict', {
        baseContent: 'a\nlimit = 10\nb\n',
        oursContent: 'a\nlimit = 20\nb\n',
        theirsContent: 'a\nlimit = 10 # max\nb\n',
        blocks: [block(2)],
        cleanFromOurs: 0,
        cleanFromTheirs: 0,
        baseConflicted: false,
      }),
    );
    await click(view.get('conflict-by-block'));
    expect([marks('base'), marks('ours'), marks('theirs')]).toEqual([['10'], ['20'], [' # max']]);
    expect(view.q('line-before')).toBeNull();
    // The lines around the block are the same in every side: nothing marked there.
    expect(shownLines(blockEls()[0]!)).toContain('1a');
  });

  it('says of each line of the target and the source how it reads against the base, marking an added line whole and a changed word as one', async () => {
    await open(
      mergeFile('invoice.txt', 'Conflict', {
        baseContent: 'Dear customer,\nThe invoice was paid on time.\nRegards\n',
        oursContent: 'Dear customer,\nShip the parcel to Berlin tomorrow.\nThe invoice was returned on time.\nRegards\n',
        theirsContent: 'Dear customer,\nThe invoice was paid on time.\nThe invoice was paid on Monday.\nRegards\n',
        blocks: [{ base: { line: 2, count: 1 }, ours: { line: 2, count: 2 }, theirs: { line: 2, count: 2 } }],
        cleanFromOurs: 0,
        cleanFromTheirs: 0,
        baseConflicted: false,
      }),
    );
    await click(view.get('conflict-by-block'));
    const rows = (pane: string) =>
      Array.from(side(pane).querySelectorAll<HTMLElement>('[data-line]')).map((r) => ({
        line: r.dataset.line,
        text: r.textContent,
        marks: within(r, 'changed-span').map((m) => m.textContent),
      }));
    expect(rows('ours')).toEqual([
      { line: 'added', text: 'Ship the parcel to Berlin tomorrow.', marks: [] },
      { line: 'changed', text: 'The invoice was returned on time.', marks: ['returned'] },
    ]);
    expect(rows('theirs')).toEqual([
      { line: 'same', text: 'The invoice was paid on time.', marks: [] },
      { line: 'added', text: 'The invoice was paid on Monday.', marks: [] },
    ]);
    expect(rows('base')).toEqual([]);
    expect(marks('base')).toEqual(['paid']);
    // The rows are the block's own, in its lines as drawn.
    expect(shownLines(blockEls()[0]!, true)).toEqual([
      '2The invoice was paid on time.',
      '2Ship the parcel to Berlin tomorrow.',
      '3The invoice was returned on time.',
      '2The invoice was paid on time.',
      '3The invoice was paid on Monday.',
    ]);
  });

  it('compares no marker line of a made base with the sides\' lines', async () => {
    await open(
      mergeFile('made.txt', 'Conflict', {
        baseContent: 'a\n<<<<<<<<< Temporary merge branch 1\nvalue = 10\n=========\nvalue = 20\n>>>>>>>>> Temporary merge branch 2\nz\n',
        oursContent: 'a\n==========\nvalue = 30\nz\n',
        theirsContent: 'a\n=========\nz\n',
        blocks: [{ base: { line: 2, count: 5 }, ours: { line: 2, count: 2 }, theirs: { line: 2, count: 1 } }],
        cleanFromOurs: 0,
        cleanFromTheirs: 0,
        baseConflicted: true,
      }),
    );
    await click(view.get('conflict-by-block'));
    const lines = (pane: string) => Array.from(side(pane).querySelectorAll<HTMLElement>('[data-line]')).map((r) => r.dataset.line);
    // A line like a marker, or equal to one, is the side's own.
    expect([lines('ours'), lines('theirs')]).toEqual([['added', 'changed'], ['added']]);
    expect([marks('base'), marks('ours'), marks('theirs')]).toEqual([['10'], ['30'], []]);
  });

  it('scrolls sideways together the sides that show the same part of their lines', async () => {
    await open(oneLine);
    await click(view.get('conflict-by-block'));
    const scroller = (pane: string) => side(pane).querySelector<HTMLElement>('[data-lines]')!.parentElement!;
    await settle(() => {
      scroller('ours').scrollLeft = 120;
      scroller('ours').dispatchEvent(new Event('scroll'));
    });
    // The base shows the same part as the target; the source another.
    expect([scroller('base').scrollLeft, scroller('theirs').scrollLeft]).toEqual([120, 0]);
  });
});

describe('the three sides of a block in shared rows', () => {
  // The target changes line 2, drops "beta two" and inserts a line of its own; the source
  // changes "beta two", adds a line at the block's end, and has one more line above the block.
  const aligned = mergeFile('rows.txt', 'Conflict', {
    baseContent: 'head\nalpha one\nbeta two\ngamma three\ntail\n',
    oursContent: 'head\nalpha one!\ninserted by target\ngamma three\ntail\n',
    theirsContent: 'intro\nhead\nalpha one\nbeta two x\ngamma three\nadded by source at end\ntail\n',
    blocks: [{ base: { line: 2, count: 3 }, ours: { line: 2, count: 3 }, theirs: { line: 3, count: 4 } }],
    cleanFromOurs: 0,
    cleanFromTheirs: 1,
    baseConflicted: false,
  });
  const expected = [
    ['∅', '∅', '1intro'],
    ['1head', '1head', '2head'],
    ['2alpha one', '2alpha one!', '3alpha one'],
    ['3beta two', '∅', '4beta two x'],
    ['∅', '3inserted by target', '∅'],
    ['4gamma three', '4gamma three', '5gamma three'],
    ['∅', '∅', '6added by source at end'],
    ['5tail', '5tail', '7tail'],
  ];

  /** Each side's rows top to bottom, as number and text, "∅" for a filler row. */
  function columnRows(b: HTMLElement): string[][] {
    return Array.from(b.querySelectorAll<HTMLElement>('[data-side]')).map((side) => {
      const numbers = Array.from(side.querySelectorAll<HTMLElement>('[data-gutter] > div')).flatMap((n) => n.textContent!.split('\n'));
      const texts = Array.from(side.querySelectorAll<HTMLElement>('[data-lines] > div')).flatMap((t) => t.textContent!.split('\n'));
      expect(texts).toHaveLength(numbers.length);
      return numbers.map((n, k) => (n === ' ' ? '∅' : n + texts[k]));
    });
  }

  it('stands each line beside its partners, with filler rows where a side has none, context included', async () => {
    await open(aligned);
    await click(view.get('conflict-by-block'));
    const b = blockEls()[0]!;
    const [base, ours, theirs] = columnRows(b) as [string[], string[], string[]];
    expect(base.map((row, k) => [row, ours[k], theirs[k]])).toEqual(expected);
    // Each filler is marked as one, and is never a line the side holds.
    expect(b.querySelectorAll('[data-filler]')).toHaveLength(expected.flat().filter((r) => r === '∅').length);
    expect(Array.from(b.querySelectorAll<HTMLElement>('[data-side="ours"] [data-line]')).map((l) => l.dataset.line)).toEqual(['changed', 'added', 'same']);
  });

  it('keeps the rows shared when lines wrap, each row one grid row across the three sides', async () => {
    await open(aligned);
    await click(view.get('conflict-by-block'));
    await settle(() => useUiStore.getState().setMergeWrap(true));
    const grid = one(blockEls()[0]!, 'block-wrapped');
    const cells = Array.from(grid.querySelectorAll<HTMLElement>('[data-side]'));
    const rows = expected.map((_, r) =>
      cells
        .filter((c) => c.style.gridRow === String(r + 2))
        .map((c) => {
          const number = (c.previousElementSibling as HTMLElement).textContent!;
          return c.querySelector('[data-filler]') ? '∅' : number + c.textContent;
        }),
    );
    expect(rows).toEqual(expected);
    expect(cells.every((c) => getComputedStyle(c).whiteSpace === 'pre-wrap' || c.className.includes('whitespace-pre-wrap'))).toBe(true);
    // Turned off, the columns come back, and the rows with them.
    await settle(() => useUiStore.getState().setMergeWrap(false));
    expect(within(blockEls()[0]!, 'block-wrapped')).toHaveLength(0);
    const [base, ours, theirs] = columnRows(blockEls()[0]!) as [string[], string[], string[]];
    expect(base.map((row, k) => [row, ours[k], theirs[k]])).toEqual(expected);
  });
});

describe('a cut file whose blocks are fetched as they come near', () => {
  const sideText = (word: string, first: number, last: number) =>
    Array.from({ length: last - first + 1 }, (_, k) => `${word} ${first + k}\n`).join('');
  const regionAt = (line: number): MergeRegion => ({
    base: { line: line - 3, text: sideText('base', line - 3, line + 3) },
    ours: { line: line - 3, text: sideText('ours', line - 3, line + 3) },
    theirs: { line: line - 3, text: sideText('theirs', line - 3, line + 3) },
  });
  // 300 conflicts, one every 10 lines; the record carries the regions of the first 40.
  const lines = Array.from({ length: 300 }, (_, k) => k * 10 + 5);
  const table = mergeFile('rows.csv', 'Conflict', {
    baseContent: null,
    oursContent: null,
    theirsContent: null,
    baseSize: 5 << 20,
    oursSize: 5 << 20,
    theirsSize: 5 << 20,
    regions: lines.slice(0, 40).map(regionAt),
    regionsLeftOut: 260,
    lineCounts: { base: 3000, ours: 3000, theirs: 3000 },
    blocks: lines.map((l) => block(l)),
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });

  let list: Rendered;
  afterEach(async () => {
    await list?.unmount();
  });

  /** The view alone, as the card draws it, its picks kept by a small stand-in for the card. */
  async function showBlocks(file: MergeFilePreview) {
    const { BlocksView } = await import('./BlocksView');
    const { noPicks, withPick, pickAll } = await import('./blockPicks');
    const { useState } = await import('react');
    function Card() {
      const [state, setState] = useState(() => noPicks(file.blocks!.length));
      return (
        <BlocksView
          file={file}
          pair={{ source: SRC, target: TGT }}
          state={state}
          onPick={(i, p) => setState((s) => withPick(s, i, p))}
          onAll={(p) => setState(pickAll(file.blocks!.length, p))}
        />
      );
    }
    list = await render(<Card />);
  }

  it('uses the blocks the record carries, fetches the others near the view a window at a time, and fills their placeholders', async () => {
    fake.handlers.lirn_merge_blocks = (args) => {
      const first = args.first as number;
      const through = Math.min(300, first + (args.count as number));
      return { path: 'rows.csv', first, regions: lines.slice(first, through).map(regionAt), through };
    };
    await showBlocks(table);
    // Nothing near the view is missing: only the first blocks the record lacks are asked for.
    expect(fake.callsOf('lirn_merge_blocks')).toEqual([expect.objectContaining({ first: 40, count: 24 })]);
    expect(view.all('block-placeholder')).toHaveLength(0);
    const box = list.get('blocks-list');
    await settle(() => {
      box.scrollTop = 1e9;
      box.dispatchEvent(new Event('scroll'));
    });
    const calls = fake.callsOf('lirn_merge_blocks');
    expect(calls.length).toBeGreaterThan(0);
    expect(calls[0]).toMatchObject({ path: '/p', source: SRC, target: TGT, file: 'rows.csv' });
    expect(calls.every((c) => (c.count as number) > 1 && (c.first as number) >= 40)).toBe(true);
    // The last blocks are drawn with their own lines.
    expect(view.all('block-placeholder')).toHaveLength(0);
    const last = blockEls().at(-1)!;
    expect(last.textContent).toContain('Conflict 300 of 300');
    expect(shownLines(last, true)).toEqual(['2995base 2995', '2995ours 2995', '2995theirs 2995']);
    await click(one(last, 'block-pick-both'));
    expect(one(last, 'block-pick-both').getAttribute('aria-pressed')).toBe('true');
  });

  it('shows a block as a placeholder until its lines come, and why they did not', async () => {
    const reply = deferred<unknown>();
    fake.handlers.lirn_merge_blocks = () => reply.promise;
    await showBlocks({ ...table, regions: [] });
    expect(fake.callsOf('lirn_merge_blocks')).toEqual([expect.objectContaining({ first: 0 })]);
    expect(view.all('block-placeholder').length).toBe(blockEls().length);
    expect(shownLines(blockEls()[0]!).map((l) => parseInt(l, 10))).toEqual([2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 7, 8, 2, 3, 4, 5, 6, 7, 8]);
    await settle(() => reply.reject('block 0 is past the last conflict block of rows.csv (0 blocks)'));
    expect(view.all('block-fetch-error')[0]!.textContent).toBe('block 0 is past the last conflict block of rows.csv (0 blocks)');
    expect(view.all('block-placeholder').length).toBe(blockEls().length);
  });

  it('says when a block is too large to show whole', async () => {
    // The first block is too large for a reply: it comes alone, each side cut.
    fake.handlers.lirn_merge_blocks = (args) => {
      const first = args.first as number;
      const through = first === 0 ? 1 : Math.min(300, first + (args.count as number));
      const regions = first === 0 ? [{ ...regionAt(5), cut: true }] : lines.slice(first, through).map(regionAt);
      return { path: 'rows.csv', first, regions, through };
    };
    await showBlocks({ ...table, regions: [] });
    expect(within(blockEls()[0]!, 'block-cut-note').map((n) => n.textContent)).toEqual([
      'This conflict is too large to show whole: each side shows only its first part',
    ]);
    expect(within(blockEls()[1]!, 'block-cut-note')).toEqual([]);
  });
});
