import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, status } from '../test/fixtures';
import { click, pressKey, render, settle, typeText, type Rendered } from '../test/render';
import { SaveDialog } from './SaveDialog';

const REFUSED = 'nothing to save, working directory unchanged';
let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', error: 'old failure' });
  fake = installFakePlatform({
    lirn_save: (a) => ({ hash: 'f'.repeat(64), short_hash: 'fffffff', message: a.message || 'lirn save', status: status('f'.repeat(64)) }),
    lirn_tree: () => graph([], 'f'.repeat(64)),
  });
  view = await render(<SaveDialog />);
});

afterEach(async () => {
  await view.unmount();
});

const open = () => settle(() => useUiStore.getState().openSaveDialog());

describe('save dialog', () => {
  it('shows nothing until asked, then clears the status-bar error', async () => {
    expect(view.q('save-dialog')).toBeNull();
    await open();
    expect(view.get('save-dialog').textContent).toContain('Save Snapshot');
    expect(useRepositoryStore.getState().error).toBeNull();
  });

  it.each([
    ['no status', null, 'Changes have not been scanned yet. Save will check the project.', false],
    ['a clean status', status('c'), 'No changes to save', true],
    ['changes', status('c', { new_files: ['n.txt'], deleted_files: ['d.txt'] }), '2 file(s) changed', false],
  ])('with %s', async (_what, s, text, disabled) => {
    await settle(() => useRepositoryStore.setState({ status: s }));
    await open();
    expect(view.get('save-info').textContent).toContain(text);
    expect((view.get('save-submit') as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('lists new, then modified, then deleted paths with their marks', async () => {
    useRepositoryStore.setState({
      status: status('c', { new_files: ['b', 'a'], modified_files: ['m'], deleted_files: ['d'] }),
    });
    await open();
    expect(view.all('save-row').map((r) => r.textContent)).toEqual(['Nb', 'Na', 'Mm', 'Dd']);
  });

  it('takes typed letters at once, before its delayed focus', async () => {
    await open();
    expect(document.activeElement).toBe(view.get('save-message'));
  });

  it('draws only the rows in view of a very long list, and the count of them all', async () => {
    const many = Array.from({ length: 60000 }, (_, i) => `f${i}.txt`);
    useRepositoryStore.setState({ status: status('c', { new_files: many }) });
    await open();
    const rows = view.all('save-row');
    expect(rows.length).toBeGreaterThan(5);
    expect(rows.length).toBeLessThan(40);
    expect(rows[0]!.textContent).toBe('Nf0.txt');
    expect(view.get('save-info').textContent).toContain('60000 file(s) changed');
  });

  it('saves an empty message as typed and shows the summary with the count at submit time', async () => {
    await settle(() => useRepositoryStore.setState({ status: status('c', { new_files: ['x', 'y'] }) }));
    await open();
    await click(view.get('save-submit'));
    expect(fake.callsOf('lirn_save')).toEqual([{ path: '/p', message: '' }]);
    expect(view.get('save-info').textContent).toBe('Saved to fffffff: 2 file(s) changed, message: lirn save');
    expect(view.q('save-submit')).toBeNull();
    expect(view.get('save-close').textContent).toBe('Close');
    expect(useRepositoryStore.getState().currentHash).toBe('f'.repeat(64));
  });

  it('sends a message of blanks untrimmed', async () => {
    await open();
    await typeText(view.get('save-message'), '  ');
    await pressKey(view.get('save-message'), 'Enter');
    expect(fake.callsOf('lirn_save')).toEqual([{ path: '/p', message: '  ' }]);
  });

  it('Enter on a clean folder still saves and shows the refusal, keeping the message', async () => {
    await settle(() => useRepositoryStore.setState({ status: status('c') }));
    fake.handlers.lirn_save = () => Promise.reject(REFUSED);
    await open();
    await typeText(view.get('save-message'), 'again');
    await pressKey(view.get('save-message'), 'Enter');
    expect(view.get('save-error').textContent).toBe(REFUSED);
    expect((view.get('save-message') as HTMLInputElement).value).toBe('again');
    expect(useRepositoryStore.getState().status).toEqual(status('c'));
  });

  it('Enter after a summary clears it and saves again', async () => {
    await open();
    await click(view.get('save-submit'));
    expect(view.get('save-info').dataset.info).toBe('summary');
    fake.handlers.lirn_save = () => Promise.reject(REFUSED);
    await pressKey(view.get('save-message'), 'Enter');
    expect(view.get('save-info').dataset.info).not.toBe('summary');
    expect(view.q('save-submit')).not.toBeNull();
    expect(view.get('save-error').textContent).toBe(REFUSED);
  });

  it('shows progress while saving, with the field disabled', async () => {
    const reply = deferred<unknown>();
    fake.handlers.lirn_save = () => reply.promise;
    await open();
    await click(view.get('save-submit'));
    expect(view.get('save-info').textContent).toContain('Scanning and writing objects...');
    expect(view.get('save-elapsed').textContent).toBe('0s elapsed');
    expect((view.get('save-message') as HTMLInputElement).disabled).toBe(true);
    expect(view.get('save-submit').textContent).toBe('Saving...');
    await settle(() => reply.resolve({ hash: 'e'.repeat(64), short_hash: 'eeeeeee', message: 'x', status: status('e') }));
    expect(view.get('save-info').dataset.info).toBe('summary');
  });

  it.each([
    ['Escape in the field', (v: Rendered) => pressKey(v.get('save-message'), 'Escape')],
    ['the close button', (v: Rendered) => click(v.get('save-close'))],
    ['the backdrop', (v: Rendered) => click(v.get('save-dialog-overlay'))],
  ])('%s closes the dialog', async (_what, act) => {
    await open();
    await act(view);
    expect(useUiStore.getState().showSaveDialog).toBe(false);
    expect(view.q('save-dialog')).toBeNull();
  });

  it('a click inside the panel keeps it open', async () => {
    await open();
    await click(view.get('save-dialog'));
    expect(useUiStore.getState().showSaveDialog).toBe(true);
  });

  it('a reopened dialog starts empty', async () => {
    await open();
    await typeText(view.get('save-message'), 'draft');
    await click(view.get('save-close'));
    await open();
    expect((view.get('save-message') as HTMLInputElement).value).toBe('');
  });
});
