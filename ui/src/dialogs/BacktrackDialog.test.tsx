import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node, status } from '../test/fixtures';
import { click, render, settle, type Rendered } from '../test/render';
import { BacktrackDialog } from './BacktrackDialog';

const CUR = 'c'.repeat(64);
const OLD = 'a'.repeat(64);
const clean = status(CUR);
const dirty = status(CUR, { new_files: ['n.txt'], modified_files: ['m.txt'], deleted_files: ['d.txt'] });
const tree = graph([node(OLD, 1, [], [CUR]), node(CUR, 2, [OLD], [], { is_current: true })], CUR);

let fake: FakePlatform;
let view: Rendered;
// What the folder looks like to the backend's status command.
let folder = clean;

beforeEach(async () => {
  setLanguage('en-US');
  folder = clean;
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', currentHash: CUR, tree });
  fake = installFakePlatform({
    lirn_backtrack: (a) => {
      folder = status(String(a.target));
      return { hash: a.target, short_hash: String(a.target).slice(0, 7), message: 'old' };
    },
    lirn_status: () => folder,
    lirn_tree: () => tree,
  });
  view = await render(<BacktrackDialog />);
});

afterEach(async () => {
  await view.unmount();
});

const request = (id = OLD) => settle(() => useUiStore.getState().requestBacktrack(id));

describe('backtrack request', () => {
  it('runs at once on a clean folder, without a dialog, and leaves an undo record', async () => {
    await settle(() => useRepositoryStore.setState({ status: clean }));
    await request();
    expect(fake.callsOf('lirn_backtrack')).toEqual([{ path: '/p', target: OLD, allowDirty: false }]);
    expect(view.q('backtrack-dialog')).toBeNull();
    expect(useUiStore.getState().pendingBacktrackHash).toBeNull();
    expect(useRepositoryStore.getState().lastBacktrack).toEqual({ from: CUR, to: OLD });
  });

  it.each([
    ['clean', clean, 1, 0],
    ['dirty', dirty, 0, 1],
  ])('without a status fetches one first, then takes the %s path', async (_what, s, runs, dialogs) => {
    folder = s;
    await request();
    expect(fake.callsOf('lirn_status')).toHaveLength(1 + runs);
    expect(fake.callsOf('lirn_backtrack')).toHaveLength(runs);
    expect(view.all('backtrack-dialog')).toHaveLength(dialogs);
  });

  it('a dirty folder asks first and sends allowDirty once confirmed, exactly once', async () => {
    await settle(() => useRepositoryStore.setState({ status: dirty }));
    folder = dirty;
    await request();
    expect(view.all('backtrack-row').map((r) => r.textContent)).toEqual(['Nn.txt', 'Mm.txt', 'Dd.txt']);
    expect(view.get('backtrack-dialog').textContent).toContain('The changes in these 3 file(s)');
    expect(view.get('backtrack-target').textContent).toBe('Will go back to: Version 1 (message ' + OLD + ')');
    const submit = view.get('backtrack-submit') as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    await click(view.get('backtrack-confirm-box'));
    expect(submit.disabled).toBe(false);
    await click(submit);
    expect(fake.callsOf('lirn_backtrack')).toEqual([{ path: '/p', target: OLD, allowDirty: true }]);
    expect(view.q('backtrack-dialog')).toBeNull();
    expect(useUiStore.getState().pendingBacktrackHash).toBeNull();
  });

  it('closes and runs without allowDirty when the folder turns clean while asking', async () => {
    await settle(() => useRepositoryStore.setState({ status: dirty }));
    await request();
    expect(view.q('backtrack-dialog')).not.toBeNull();
    await settle(() => useRepositoryStore.setState({ status: clean }));
    expect(fake.callsOf('lirn_backtrack')).toEqual([{ path: '/p', target: OLD, allowDirty: false }]);
    expect(view.q('backtrack-dialog')).toBeNull();
  });

  it.each([
    ['a target missing from the graph', 'b'.repeat(64), ''],
    ['a target with an empty message', OLD, 'lirn save'],
  ])('%s', async (_what, target, msg) => {
    const t = graph([node(OLD, 1, [], [], { message: '' })], CUR);
    await settle(() => useRepositoryStore.setState({ status: dirty, tree: t }));
    await request(target);
    const line = view.q('backtrack-target');
    expect(line?.textContent ?? '').toBe(msg ? `Will go back to: Version 1 (${msg})` : '');
    expect(view.q('backtrack-dialog')).not.toBeNull();
  });

  it('a failed confirmed run shows its text and keeps the box ticked for a retry', async () => {
    await settle(() => useRepositoryStore.setState({ status: dirty }));
    fake.handlers.lirn_backtrack = () => Promise.reject('this version is disabled');
    await request();
    await click(view.get('backtrack-confirm-box'));
    await click(view.get('backtrack-submit'));
    expect(view.get('backtrack-error').textContent).toBe('this version is disabled');
    expect((view.get('backtrack-confirm-box') as HTMLInputElement).checked).toBe(true);
    expect(useUiStore.getState().pendingBacktrackHash).toBe(OLD);
  });

  it.each([
    ['clean', clean],
    ['dirty', dirty],
  ])('a failed immediate run ends the request, reports in the status bar and never runs again (next status %s)', async (_what, next) => {
    await settle(() => useRepositoryStore.setState({ status: clean, error: null }));
    fake.handlers.lirn_backtrack = () => Promise.reject('unsaved changes require explicit confirmation');
    await request();
    expect(fake.callsOf('lirn_backtrack')).toHaveLength(1);
    expect(view.q('backtrack-dialog')).toBeNull();
    expect(useUiStore.getState().pendingBacktrackHash).toBeNull();
    expect(useRepositoryStore.getState().error).toBe('unsaved changes require explicit confirmation');
    await settle(() => useRepositoryStore.setState({ status: { ...next } }));
    expect(view.q('backtrack-dialog')).toBeNull();
    expect(fake.callsOf('lirn_backtrack')).toHaveLength(1);
  });

  it('a backdrop click during a confirmed run closes the dialog; the run still lands', async () => {
    await settle(() => useRepositoryStore.setState({ status: dirty }));
    const reply = deferred<unknown>();
    fake.handlers.lirn_backtrack = () => reply.promise;
    await request();
    await click(view.get('backtrack-confirm-box'));
    await click(view.get('backtrack-submit'));
    expect((view.get('backtrack-cancel') as HTMLButtonElement).disabled).toBe(true);
    expect(view.get('backtrack-submit').textContent).toBe('Working...');
    await click(view.get('backtrack-dialog-overlay'));
    expect(view.q('backtrack-dialog')).toBeNull();
    folder = status(OLD);
    await settle(() => reply.resolve({ hash: OLD, short_hash: 'aaaaaaa', message: 'old' }));
    expect(useRepositoryStore.getState().lastBacktrack).toEqual({ from: CUR, to: OLD });
    expect(useRepositoryStore.getState().status).toEqual(status(OLD));
    expect(fake.callsOf('lirn_backtrack')).toHaveLength(1);
  });

  it('cancel ends the request', async () => {
    await settle(() => useRepositoryStore.setState({ status: dirty }));
    await request();
    await click(view.get('backtrack-cancel'));
    expect(useUiStore.getState().pendingBacktrackHash).toBeNull();
    expect(fake.callsOf('lirn_backtrack')).toHaveLength(0);
  });
});
