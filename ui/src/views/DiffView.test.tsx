import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DiffFileResult, DiffLine } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, flush, installFakePlatform, type FakePlatform, type Handler } from '../test/fakePlatform';
import { graph, node } from '../test/fixtures';
import { click, render, settle, settleUntil, typeText, type Rendered } from '../test/render';
import { DiffView } from './DiffView';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const tree = graph([node(A, 1, [], [B]), node(B, 2, [A])], B);

const ins = (value: string, n: number): DiffLine => ({ tag: 'insert', old_lineno: null, new_lineno: n, value });
const del = (value: string, o: number): DiffLine => ({ tag: 'delete', old_lineno: o, new_lineno: null, value });

function file(path: string, extra: Partial<DiffFileResult> = {}): DiffFileResult {
  return {
    path,
    change_type: 'Modified',
    old_content: 'x\n',
    new_content: 'y\n',
    old_content_base64: null,
    new_content_base64: null,
    diff: { lines: [del('x\n', 1), ins('y\n', 1)], old_count: 1, new_count: 1 },
    ...extra,
  };
}

let fake: FakePlatform;
let view: Rendered | null = null;

beforeEach(() => {
  setLanguage('en-US');
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', tree });
  useUiStore.setState(uiStartFields);
  fake = installFakePlatform({ lirn_diff: () => [] });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
});

async function show(files: DiffFileResult[]) {
  fake.handlers.lirn_diff = () => files;
  useUiStore.getState().openDiff(A, B);
  view = await render(<DiffView />);
  const v = view;
  await settleUntil(() => !useRepositoryStore.getState().loading && v.q('diff-view') !== null);
  return view;
}

const cardPaths = (v: Rendered) => v.all('diff-file-card').map((c) => c.dataset.path);
const expandedPaths = (v: Rendered) =>
  v.all('diff-file-card').filter((c) => c.querySelector('[data-testid="diff-card-body"]')).map((c) => c.dataset.path);

describe('DiffView', () => {
  it('asks for a comparison target until both versions are chosen', async () => {
    view = await render(<DiffView />);
    expect(view.q('diff-no-target')?.textContent).toBe('Right-click a commit node to select for comparison');
    expect(fake.callsOf('lirn_diff')).toEqual([]);
  });

  it('loads the pair, shows only the loading text meanwhile, then labels and totals', async () => {
    const reply = deferred<DiffFileResult[]>();
    fake.handlers.lirn_diff = () => reply.promise;
    useUiStore.getState().openDiff(A, B);
    view = await render(<DiffView />);
    expect(fake.callsOf('lirn_diff')).toEqual([{ path: '/p', hashA: A, hashB: B }]);
    expect(view.q('diff-loading')?.textContent).toBe('Loading diff...');
    await act(async () => {
      reply.resolve([file('a.txt')]);
      await flush();
    });
    expect(view.q('diff-labels')?.textContent).toBe('Version 1 → Version 2');
    expect(view.q('diff-file-count')?.textContent).toBe('1 file(s)');
    expect(view.q('change-counts')?.textContent).toBe('+1/-1');
  });

  it('shows an empty comparison as no file, 0 / 0 and an empty ratio bar', async () => {
    const v = await show([]);
    expect(v.q('diff-no-file')?.textContent).toBe('No file selected');
    expect(v.q('diff-file-count')?.textContent).toBe('0 file(s)');
    expect(v.q('change-counts')?.textContent).toBe('+0/-0');
    expect(v.q('ratio-bar')?.children).toHaveLength(0);
  });

  it.each([
    [5, ['f0', 'f1', 'f2', 'f3', 'f4']],
    [6, ['f0']],
  ])('a comparison of %i files opens with %j expanded', async (n, expanded) => {
    const v = await show(Array.from({ length: n }, (_, i) => file(`f${i}`)));
    expect(expandedPaths(v)).toEqual(expanded);
  });

  it('finds files by trimmed, case-insensitive search and expands only shown files', async () => {
    const v = await show([file('src/app.txt'), file('docs/readme.txt'), ...['a', 'b', 'c', 'd'].map((p) => file(p))]);
    await typeText(v.get('diff-search'), ' SRC/ ');
    expect(cardPaths(v)).toEqual(['src/app.txt']);
    await click(v.get('diff-expand-all'));
    await typeText(v.get('diff-search'), '');
    expect(expandedPaths(v)).toEqual(['src/app.txt']);
    await click(v.get('diff-collapse-all'));
    expect(expandedPaths(v)).toEqual([]);
  });

  it('lists a file whose old text holds a zero byte under "binary" and shows it as bytes', async () => {
    const v = await show([file('a.txt', { old_content: 'x\u0000' }), file('b.txt', { new_content: 'y\u0000' })]);
    await click(v.get('diff-filter-binary'));
    expect(cardPaths(v)).toEqual(['a.txt']);
    expect(v.q('binary-diff')).not.toBeNull();
  });

  it('switches between annotated rows, numbered rows and the preview of the chosen side', async () => {
    const v = await show([file('notes.md', { old_content: '# Old', new_content: '# New' })]);
    expect(v.q('annotated-diff')).not.toBeNull();
    await click(v.get('diff-mode-diff'));
    expect(v.q('line-diff')).not.toBeNull();
    expect(v.q('diff-side-to')).toBeNull();
    await click(v.get('diff-mode-preview'));
    expect(v.q('markdown-preview')?.textContent).toBe('New');
    expect(v.q('diff-side-from')?.textContent).toBe('Version 1 (before)');
    await click(v.get('diff-side-from'));
    expect(v.q('markdown-preview')?.textContent).toBe('Old');
  });

  it('shows an empty added file as such, and as missing on the "from" side', async () => {
    const v = await show([file('e.txt', { change_type: 'New', old_content: null, new_content: '', diff: { lines: [], old_count: 0, new_count: 0 } })]);
    expect(v.q('diff-card-header')?.textContent).toContain('Empty file added');
    expect(v.q('empty-file-notice')?.textContent).toBe('Empty file added');
    await click(v.get('diff-mode-preview'));
    expect(v.q('file-preview')?.textContent).toBe('Previewing: Version 2This file is empty in Version 2');
    await click(v.get('diff-side-from'));
    expect(v.q('file-preview')).toBeNull();
    expect(v.q('preview-notice')?.textContent).toBe('This file does not exist in Version 1');
  });

  it('toggles one card from its header', async () => {
    const v = await show([file('a'), file('b')]);
    await click(v.all('diff-card-header')[1]!);
    expect(expandedPaths(v)).toEqual(['a']);
  });
});

// A long comparison's record for a file whose contents were left out of the listing.
const unloaded = (path: string): DiffFileResult => ({
  ...file(path),
  old_content: null,
  new_content: null,
  diff: null,
  loaded: false,
});

const many = (n: number) => Array.from({ length: n }, (_, i) => `dir/f${String(i).padStart(5, '0')}.txt`);
// Six files, so that only the first opens expanded.
const six = (second: string) => [file('a.txt'), unloaded(second), ...['c', 'd', 'e', 'f'].map((p) => unloaded(`${p}.txt`))];

/** Shows `list`; a request for single files is answered by `single` (by default: never). */
async function showLong(list: DiffFileResult[], single: Handler = () => new Promise(() => {})) {
  const v = await show(list);
  fake.handlers.lirn_diff = (args) => (args.paths ? single(args) : list);
  return v;
}

const singleCalls = () => fake.callsOf('lirn_diff').filter((c) => c.paths);

describe('DiffView of a comparison too long to arrive whole', () => {
  it('counts every file, totals only the loaded ones and says so; small comparisons say nothing', async () => {
    const v = await showLong(six('b.txt'));
    expect(v.q('diff-file-count')?.textContent).toBe('6 file(s)');
    expect(v.q('change-counts')?.textContent).toBe('+1/-1');
    expect(v.q('diff-totals-partial')?.textContent).toBe('counted in 1 of 6 files');
    expect(v.all('diff-card-not-loaded').map((e) => e.textContent)).toEqual(Array(5).fill('Open to load'));
    await typeText(v.get('diff-search'), 'a.txt');
    expect(v.q('diff-totals-partial')).toBeNull();
    await v.unmount();
    setLanguage('zh-CN');
    view = await showLong(six('b.txt'));
    expect(view.q('diff-totals-partial')?.textContent).toBe('仅统计 1/6 个文件');
    expect(view.q('diff-card-not-loaded')?.textContent).toBe('展开后加载');
    await view.unmount();
    view = await show([file('a.txt'), file('b.txt')]);
    expect(view.q('diff-totals-partial')).toBeNull();
  });

  it('an expanded card asks for its own file, says it is loading, then shows its rows and counts them', async () => {
    const reply = deferred<DiffFileResult[]>();
    const v = await showLong(six('b.txt'), () => reply.promise);
    expect(singleCalls()).toEqual([]);
    await click(v.all('diff-card-header')[1]!);
    expect(singleCalls()).toEqual([{ path: '/p', hashA: A, hashB: B, paths: ['b.txt'] }]);
    expect(v.q('diff-card-loading')?.textContent).toBe('Loading file...');
    await settle(() =>
      reply.resolve([file('b.txt', { diff: { lines: [del('x\n', 1), ins('y\n', 1), ins('z\n', 2)], old_count: 1, new_count: 2 } })]),
    );
    expect(v.q('diff-card-loading')).toBeNull();
    const card = v.all('diff-file-card')[1]!;
    expect(card.querySelector('[data-testid="annotated-diff"]')?.textContent).toContain('z');
    expect(card.querySelector('[data-testid="change-counts"]')?.textContent).toBe('+2/-1');
    expect(v.q('change-counts')?.textContent).toBe('+3/-2');
    expect(v.q('diff-totals-partial')?.textContent).toBe('counted in 2 of 6 files');

    // Fetched once for this comparison: closing and opening it again asks nothing.
    await click(v.all('diff-card-header')[1]!);
    await click(v.all('diff-card-header')[1]!);
    expect(singleCalls()).toHaveLength(1);
  });

  it("a card whose file cannot be had shows the command's text, and asks again when opened again", async () => {
    const v = await showLong(six('gone.txt'), () => Promise.reject('file has no changes: gone.txt'));
    await click(v.all('diff-card-header')[1]!);
    expect(v.q('diff-card-error')?.textContent).toBe('file has no changes: gone.txt');
    await click(v.all('diff-card-header')[1]!);
    fake.handlers.lirn_diff = () => [file('gone.txt')];
    await click(v.all('diff-card-header')[1]!);
    expect(v.q('diff-card-error')).toBeNull();
    expect(v.all('diff-file-card')[1]!.querySelector('[data-testid="annotated-diff"]')).not.toBeNull();
    expect(singleCalls()).toHaveLength(2);
  });

  it('a new comparison forgets fetched files, and a late reply about the old one does not land', async () => {
    const C = 'c'.repeat(64);
    useRepositoryStore.setState({ tree: graph([node(A, 1, [], [B]), node(B, 2, [A], [C]), node(C, 3, [B])], C) });
    const late = deferred<DiffFileResult[]>();
    const v = await showLong(six('b.txt'), () => late.promise);
    await click(v.all('diff-card-header')[1]!);

    await settle(() => useUiStore.getState().openDiff(A, C));
    await settleUntil(() => v.q('diff-labels')?.textContent === 'Version 1 → Version 3');
    expect(v.q('diff-labels')?.textContent).toBe('Version 1 → Version 3');
    await settle(() => late.resolve([file('b.txt', { new_content: 'old pair\n' })]));
    expect(v.q('diff-totals-partial')?.textContent).toBe('counted in 1 of 6 files');
    expect(singleCalls()).toHaveLength(1);

    fake.handlers.lirn_diff = () => [file('b.txt')];
    await click(v.all('diff-card-header')[1]!);
    expect(singleCalls().at(-1)).toEqual({ path: '/p', hashA: A, hashB: C, paths: ['b.txt'] });
    expect(v.q('diff-totals-partial')?.textContent).toBe('counted in 2 of 6 files');
  });

  it('draws only the cards in view of 5,000, and asks only for the expanded ones drawn', async () => {
    const paths = many(5000);
    const v = await showLong(paths.map(unloaded), (args) => [file((args.paths as string[])[0]!)]);
    expect(v.q('diff-file-count')?.textContent).toBe('5000 file(s)');
    const drawn = cardPaths(v);
    expect(drawn.length).toBeGreaterThan(5);
    expect(drawn.length).toBeLessThan(100);
    expect(drawn).toEqual(paths.slice(0, drawn.length));
    await settle();
    // The first file opens expanded by default and, being in view, asks for itself.
    expect(singleCalls().map((c) => c.paths)).toEqual([[paths[0]]]);

    await click(v.get('diff-expand-all'));
    const asked = singleCalls().length;
    expect(asked).toBeGreaterThan(1);
    expect(asked).toBeLessThan(60);

    // Scrolled down: the cards there are drawn, the first ones are not.
    const list = v.get('diff-list');
    await settle(() => {
      list.scrollTop = 200000;
      list.dispatchEvent(new Event('scroll'));
    });
    const further = cardPaths(v);
    expect(further.length).toBeLessThan(100);
    const first = paths.indexOf(further[0]!);
    expect(first).toBeGreaterThan(100);
    expect(further).toEqual(paths.slice(first, first + further.length));
  });
});
