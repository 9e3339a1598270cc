import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DiffFileResult, DiffLine } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, flush, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node } from '../test/fixtures';
import { click, render, typeText, type Rendered } from '../test/render';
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
  await act(flush);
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
