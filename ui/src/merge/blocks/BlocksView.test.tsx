import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MergeBlock, MergeFilePreview, MergePreview, MergeRegion, MergeResolution } from '../../bridge/records';
import { setLanguage } from '../../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../../stores/repository';
import { uiStartFields, useUiStore } from '../../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../../test/fakePlatform';
import { conflictsPreview, graph, mergeFile, status } from '../../test/fixtures';
import { editorText } from '../../test/editor';
import { click, render, settle, typeText, type Rendered } from '../../test/render';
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
  setLanguage('en-US');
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
 * A block's lines as shown, side after side, each as its number and its text; `inBlock` keeps
 * only the block's own lines.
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
      seg.textContent!.split('\n').forEach((line, j) => out.push(n[j] + line));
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
    const [notesCard, movieCard] = view.all('conflict-card') as [HTMLElement, HTMLElement];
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

  it('decides every block from one side at once, then one block otherwise', async () => {
    await open(threeBlocks);
    await click(view.get('conflict-by-block'));
    await click(view.get('blocks-all-theirs'));
    expect(pressed()).toEqual(['theirs', 'theirs', 'theirs']);
    await click(one(blockEls()[0]!, 'block-pick-ours'));
    expect(pressed()).toEqual(['ours', 'theirs', 'theirs']);
    expect(view.get('blocks-decided').textContent).toBe('3 of 3 conflicts decided');
    await click(view.get('blocks-all-ours'));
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

describe('a file of a thousand conflicts', () => {
  const lines = (word: string) => Array.from({ length: 4000 }, (_, k) => (k % 4 === 1 ? `${word} ${k}\n` : `row ${k}\n`)).join('');
  const big = mergeFile('rows.csv', 'Conflict', {
    baseContent: lines('base'),
    oursContent: lines('target'),
    theirsContent: lines('source'),
    blocks: Array.from({ length: 1000 }, (_, k) => block(k * 4 + 2)),
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
  });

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
