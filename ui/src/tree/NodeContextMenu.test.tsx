import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node } from '../test/fixtures';
import { click, pressKey, render, settle, type Rendered } from '../test/render';
import { NodeContextMenu } from './NodeContextMenu';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const C = 'c'.repeat(64);
const tree = graph([node(A, 1, [], [B]), node(B, 2, [A], [C], { is_disabled: true }), node(C, 3, [B])], C);
let fake: FakePlatform;
let view: Rendered | null = null;
let closed = 0;

beforeEach(() => {
  setLanguage('en-US');
  closed = 0;
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', tree });
  fake = installFakePlatform({ lirn_tree: () => tree });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

const show = async (hash: string, x = 10, y = 20) => {
  view = await render(<NodeContextMenu nodeHash={hash} x={x} y={y} onClose={() => closed++} />);
  return view;
};
const ids = (v: Rendered) =>
  Array.from(v.get('node-menu').querySelectorAll<HTMLElement>('[data-testid]')).map(
    (e) => `${e.dataset.testid}${e.getAttribute('aria-disabled') ? '(off)' : ''}`,
  );

describe('version context menu', () => {
  it.each([
    ['the current version', C, null, ['ctx-header', 'ctx-backtrack(off)', 'ctx-export', 'ctx-toggle(off)', 'ctx-select', 'ctx-hint']],
    ['a disabled version with a source', B, A, ['ctx-header', 'ctx-backtrack(off)', 'ctx-export', 'ctx-toggle', 'ctx-compare', 'ctx-select', 'ctx-clear']],
    ['another version with a source', A, C, ['ctx-header', 'ctx-backtrack', 'ctx-export', 'ctx-toggle', 'ctx-compare', 'ctx-merge', 'ctx-select', 'ctx-clear']],
    ['the compare source itself', A, A, ['ctx-header', 'ctx-backtrack', 'ctx-export', 'ctx-toggle', 'ctx-select', 'ctx-clear']],
    ['the working card', '__working__', null, ['ctx-save']],
  ])('%s', async (_what, hash, source, expected) => {
    useUiStore.setState({ compareSource: source });
    const v = await show(hash);
    expect(ids(v)).toEqual(expected);
  });

  // The test window is 1024 × 768; the menu measures 180 × 300.
  it.each([
    ['away from the edges: at the pointer', 10, 20, '10px', '20px'],
    ['near the bottom: moved up', 10, 700, '10px', '468px'],
    ['near the right: moved left', 1000, 20, '844px', '20px'],
    ['in the bottom right corner: both', 1020, 760, '844px', '468px'],
  ])('%s', async (_what, x, y, left, top) => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(
      { x: 0, y: 0, left: 0, top: 0, right: 180, bottom: 300, width: 180, height: 300, toJSON: () => ({}) } as DOMRect,
    );
    const v = await show(A, x, y);
    const menu = v.get('node-menu');
    expect([menu.style.left, menu.style.top]).toEqual([left, top]);
  });

  it('texts: header, enable for a disabled version, ✓ on the compare source', async () => {
    useUiStore.setState({ compareSource: B });
    const v = await show(B);
    expect(v.get('ctx-header').textContent).toBe('Version 2');
    expect(v.get('ctx-toggle').textContent).toBe('○Enable this version');
    expect(v.get('ctx-select').textContent).toBe('✓Select this version');
  });

  it('an inactive entry does nothing and the menu stays', async () => {
    const v = await show(C);
    await click(v.get('ctx-backtrack'));
    expect(useUiStore.getState().pendingBacktrackHash).toBeNull();
    expect(closed).toBe(0);
  });

  it.each([
    ['backtrack', A, null, 'ctx-backtrack', { pendingBacktrackHash: A }],
    ['compare', A, C, 'ctx-compare', { activePanel: 'diff', diffTargetA: C, diffTargetB: A }],
    ['merge', A, C, 'ctx-merge', { pendingMerge: { source: C, target: A } }],
    ['select', A, null, 'ctx-select', { compareSource: A }],
    ['clear', A, C, 'ctx-clear', { compareSource: null }],
    ['save', '__working__', null, 'ctx-save', { showSaveDialog: true }],
  ])('%s hands over and closes', async (_what, hash, source, entry, expected) => {
    useUiStore.setState({ compareSource: source });
    const v = await show(hash);
    await click(v.get(entry));
    expect(useUiStore.getState()).toMatchObject(expected);
    expect(closed).toBe(1);
  });

  it('export sends the file label and shows the written path; a cancelled picker sends nothing', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    let picked: string | null = null;
    fake.handlers['plugin:dialog|open'] = () => picked;
    fake.handlers.lirn_export_version = () => '/out/NUVEK-Version3.zip';
    const v = await show(C);
    await click(v.get('ctx-export'));
    expect(fake.callsOf('lirn_export_version')).toHaveLength(0);
    expect(alert).not.toHaveBeenCalled();
    expect(closed).toBe(1);
    picked = '/out';
    await click(v.get('ctx-export'));
    expect(fake.callsOf('lirn_export_version')).toEqual([{ path: '/p', hash: C, destDir: '/out', label: 'Version3' }]);
    expect(alert).toHaveBeenCalledWith('Exported ZIP: /out/NUVEK-Version3.zip');
  });

  it('disable waits for the command, then closes; a failure closes quietly', async () => {
    const reply = deferred<unknown>();
    fake.handlers.lirn_set_commit_disabled = () => reply.promise;
    const v = await show(A);
    await click(v.get('ctx-toggle'));
    expect(fake.callsOf('lirn_set_commit_disabled')).toEqual([{ path: '/p', hash: A, disabled: true }]);
    expect(closed).toBe(0);
    await settle(() => reply.reject('cannot disable the current version'));
    expect(closed).toBe(1);
    expect(fake.callsOf('lirn_tree')).toHaveLength(0);
  });

  it('Escape or a press outside closes it; a press inside does not', async () => {
    const v = await show(A);
    await settle(() => v.get('ctx-header').dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(closed).toBe(0);
    await settle(() => document.body.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
    expect(closed).toBe(1);
    await pressKey(document.body, 'Escape');
    expect(closed).toBe(2);
  });
});
