import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node, status } from '../test/fixtures';
import { click, pressKey, render, settle, typeText, type Rendered } from '../test/render';
import { Sidebar } from './Sidebar';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState(repositoryStartFields);
  fake = installFakePlatform({
    lirn_status: () => status(A),
    lirn_commit_changes: () => [],
    lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }),
  });
  view = await render(<Sidebar />);
});

afterEach(async () => {
  await view.unmount();
});

const ui = () => useUiStore.getState();
const dbl = (el: HTMLElement) => settle(() => el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));

describe('sidebar', () => {
  const over = (el: Element, from: Element | null) =>
    settle(() => el.dispatchEvent(new MouseEvent('mouseover', { bubbles: true, relatedTarget: from })));
  const out = (el: Element, to: Element | null) =>
    settle(() => el.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: to })));

  it.each([
    ['onto the page', () => document.body],
    ['out of the window', () => null],
  ])('a tab tooltip shows under the pointer and goes when the pointer leaves %s', async (_what, to) => {
    const tab = view.get('sidebar-tab-files');
    expect(view.get('sidebar-tab-files-tip').dataset.shown).toBe('false');
    await over(tab, document.body);
    expect(view.get('sidebar-tab-files-tip').dataset.shown).toBe('true');
    await out(tab, to());
    expect(view.get('sidebar-tab-files-tip').dataset.shown).toBe('false');
  });

  it('the first tab tooltip starts at its left edge, not centred past the window edge', () => {
    expect(view.get('sidebar-tab-files-tip').className).toMatch(/\bleft-1\b/);
    expect(view.get('sidebar-tab-files-tip').className).not.toMatch(/-translate-x-1\/2/);
  });

  it('without a repository: open on Changes, no badge, Commit Info muted', async () => {
    expect(view.get('sidebar-tab-changes').dataset.active).toBe('true');
    expect(view.q('sidebar-tab-changes-badge')).toBeNull();
    expect(view.get('sidebar-tab-commit').getAttribute('aria-disabled')).toBe('true');
    expect(view.get('sidebar-tab-commit').getAttribute('aria-label')).toBe('Commit Info');
    await click(view.get('sidebar-tab-commit'));
    expect(ui().activeSidebarTab).toBe('changes');
  });

  it.each([
    ['1,234 changes', status(A, { new_files: Array.from({ length: 1234 }, (_, i) => `f${i}`) }), '1234'],
    ['a clean folder', status(A), null],
    ['no status', null, null],
  ])('count badge with %s', async (_what, s, badge) => {
    // The Project Files tab keeps the change rows from rendering: only the badge matters here.
    await settle(() => ui().setActiveSidebarTab('files'));
    await settle(() => useRepositoryStore.setState({ status: s }));
    expect(view.q('sidebar-tab-changes-badge')?.textContent ?? null).toBe(badge);
  });

  it('collapses to a strip and opens again; the panels are not mounted meanwhile', async () => {
    await click(view.get('sidebar-collapse'));
    expect(view.q('sidebar')).toBeNull();
    expect(view.q('changes-panel')).toBeNull();
    expect(view.get('sidebar-expand').textContent).toBe('›');
    await settle(() => ui().setSelectedCommit(A));
    expect(view.q('sidebar')).toBeNull();
    await click(view.get('sidebar-expand'));
    expect(view.get('sidebar-tab-commit').dataset.active).toBe('true');
  });

  it('shows the panel of the active tab', async () => {
    await click(view.get('sidebar-tab-files'));
    expect(view.q('files-panel')).not.toBeNull();
    expect(view.get('files-none').textContent).toBe('No files');
    expect(fake.calls).toHaveLength(0);
    await settle(() => ui().setSelectedCommit(A));
    expect(view.get('commit-info-empty').textContent).toBe('Click a node to see details');
    await settle(() => ui().focusChangesPanel());
    expect(view.q('changes-panel')).not.toBeNull();
  });
});

describe('changes panel', () => {
  it('without a status offers a scan and an enabled Save that opens the save dialog', async () => {
    expect(view.get('changes-unknown').textContent).toBe('Changes not scanned yet');
    await click(view.get('changes-scan'));
    expect(fake.callsOf('lirn_status')).toHaveLength(0);
    expect((view.get('changes-save') as HTMLButtonElement).disabled).toBe(false);
    await click(view.get('changes-save'));
    expect(ui().showSaveDialog).toBe(true);
  });

  it('scan shows its busy label until the status arrives', async () => {
    useRepositoryStore.setState({ repoPath: '/p' });
    const reply = deferred<unknown>();
    fake.handlers.lirn_status = () => reply.promise;
    await click(view.get('changes-scan'));
    expect(view.get('changes-scan').textContent).toBe('Scanning...');
    expect((view.get('changes-scan') as HTMLButtonElement).disabled).toBe(true);
    await settle(() => reply.resolve(status(A, { deleted_files: ['x'] })));
    expect(view.all('change-row').map((r) => r.textContent)).toEqual(['Dx']);
  });

  it('a clean folder shows no changes and a disabled Save', async () => {
    await settle(() => useRepositoryStore.setState({ status: status(A) }));
    expect(view.get('changes-none').textContent).toBe('No changes');
    expect((view.get('changes-save') as HTMLButtonElement).disabled).toBe(true);
  });

  it('lists new, modified, deleted rows with name and folder', async () => {
    await settle(() =>
      useRepositoryStore.setState({
        status: status(A, { new_files: ['a/b/c.txt', 'top.md'], modified_files: ['m.ts'], deleted_files: ['d/x'] }),
      }),
    );
    const rows = view.all('change-row');
    expect(rows.map((r) => r.textContent)).toEqual(['Nc.txta/b', 'Ntop.md', 'Mm.ts', 'Dxd']);
    expect(rows[0]!.title).toBe('Double-click to preview changes');
  });

  it('double-click previews the working file; a failure shows its text; closing clears it', async () => {
    useRepositoryStore.setState({ repoPath: '/p' });
    await settle(() => useRepositoryStore.setState({ status: status(A, { modified_files: ['a.txt'] }) }));
    const reply = deferred<unknown>();
    fake.handlers.lirn_working_file_diff = () => reply.promise;
    await dbl(view.all('change-row')[0]!);
    expect(view.get('file-preview-modal').textContent).toContain('Loading preview...');
    expect(fake.callsOf('lirn_working_file_diff')).toEqual([{ path: '/p', filePath: 'a.txt' }]);
    await settle(() => reply.reject('file has no changes: a.txt'));
    expect(view.get('preview-error').textContent).toBe('file has no changes: a.txt');
    expect(view.get('file-preview-modal').textContent).toContain('Current version → working directory');
    await click(view.get('preview-close'));
    expect(view.q('file-preview-modal')).toBeNull();
  });

  it.each([['Enter'], [' ']])('opens a changed file\'s preview by %j on its focused row', async (key) => {
    useRepositoryStore.setState({ repoPath: '/p' });
    await settle(() => useRepositoryStore.setState({ status: status(A, { modified_files: ['a.txt'] }) }));
    fake.handlers.lirn_working_file_diff = () => deferred<unknown>().promise;
    const row = view.all('change-row')[0]!;
    expect(row.tabIndex).toBe(0);
    row.focus();
    await pressKey(row, key);
    expect(view.q('file-preview-modal')).not.toBeNull();
    expect(fake.callsOf('lirn_working_file_diff')).toEqual([{ path: '/p', filePath: 'a.txt' }]);
  });

  it('a preview reply after closing does not reopen it', async () => {
    useRepositoryStore.setState({ repoPath: '/p' });
    await settle(() => useRepositoryStore.setState({ status: status(A, { new_files: ['n'] }) }));
    const reply = deferred<unknown>();
    fake.handlers.lirn_working_file_diff = () => reply.promise;
    await dbl(view.all('change-row')[0]!);
    await click(view.get('preview-close'));
    await settle(() => reply.resolve({ path: 'n', change_type: 'New', old_content: null, new_content: 'x', old_content_base64: null, new_content_base64: null, diff: null }));
    expect(view.q('file-preview-modal')).toBeNull();
  });
});

describe('commit info panel', () => {
  const tree = graph(
    [
      node(A, 1_700_000_000, [], [B], { message: '' }),
      node(B, 1_700_000_100, [A], [], { message: 'second', is_disabled: true }),
    ],
    A,
  );

  beforeEach(async () => {
    useRepositoryStore.setState({ repoPath: '/p', tree });
  });

  it('a first version: label, "lirn save", initial-commit summary, every file "A"', async () => {
    fake.handlers.lirn_commit_changes = () => [
      { path: 'b.txt', kind: 'Added' },
      { path: 'a/c.txt', kind: 'Added' },
    ];
    await settle(() => ui().setSelectedCommit(A));
    expect(fake.callsOf('lirn_commit_changes')).toEqual([{ path: '/p', hash: A }]);
    expect(view.get('commit-version-text').textContent).toBe('Version 1');
    expect(view.get('description-text').textContent).toBe('lirn save');
    expect(view.get('commit-summary').textContent).toBe('Initial commit (all files added)');
    expect(view.all('commit-change-row').map((r) => r.textContent)).toEqual(['Ab.txt', 'Ac.txta']);
    expect(view.get('description-edit').textContent).toBe('Edit description');
  });

  it('a disabled version: chips in order, no Edit button, the hint tooltip', async () => {
    fake.handlers.lirn_commit_changes = () => [
      { path: 'd', kind: 'Deleted' },
      { path: 'm', kind: 'Modified' },
      { path: 'n', kind: 'Added' },
      { path: 'o', kind: 'Added' },
    ];
    await settle(() => ui().setSelectedCommit(B));
    expect(view.get('commit-summary').textContent).toBe('+2 Added~1 Modified-1 Deleted');
    expect(view.all('commit-change-row').map((r) => r.textContent)).toEqual(['An', 'Ao', 'Mm', 'Dd']);
    expect(view.q('description-edit')).toBeNull();
    expect(view.get('description').title).toBe('Disabled versions cannot be edited');
  });

  it('the advanced section shows 8 characters of the id and closes on another selection', async () => {
    await settle(() => ui().setSelectedCommit(B));
    await click(view.get('commit-advanced'));
    expect(view.get('commit-id-text').textContent).toBe('bbbbbbbb');
    expect(view.get('commit-id').title).toBe(B);
    await settle(() => ui().setSelectedCommit(A));
    expect(view.q('commit-id')).toBeNull();
  });

  it('the close button clears the selection and switches to Changes', async () => {
    await settle(() => ui().setSelectedCommit(A));
    await click(view.get('commit-info-close'));
    expect(ui()).toMatchObject({ selectedCommit: null, activeSidebarTab: 'changes' });
  });

  it('an id the graph does not hold shows the no-selection text on the Commit Info tab', async () => {
    await settle(() => ui().setSelectedCommit('f'.repeat(64)));
    expect(view.q('commit-info-empty')).not.toBeNull();
    expect(ui().activeSidebarTab).toBe('commit');
  });

  it('editing: Save only for a new trimmed text; a failure keeps the editor; success returns to rest', async () => {
    let fail = true;
    fake.handlers.lirn_update_commit_message = (a) => {
      if (fail) {
        throw 'repository is locked: /p/.lirn/lock';
      }
      return { hash: a.hash, message: a.message };
    };
    fake.handlers.lirn_tree = () => graph([{ ...tree.nodes[0]!, message: 'renamed' }, tree.nodes[1]!], A);
    await settle(() => ui().setSelectedCommit(A));
    await click(view.get('description-edit'));
    const input = view.get('description-input') as HTMLTextAreaElement;
    const save = () => view.get('description-save') as HTMLButtonElement;
    expect(input.value).toBe('lirn save');
    for (const text of ['', '   ', ' lirn save ']) {
      await typeText(input, text);
      expect(save().disabled).toBe(true);
    }
    await typeText(input, '  renamed ');
    expect(save().disabled).toBe(false);
    await click(save());
    expect(view.get('description-error').textContent).toBe('repository is locked: /p/.lirn/lock');
    expect((view.get('description-input') as HTMLTextAreaElement).value).toBe('  renamed ');
    fail = false;
    await click(save());
    expect(fake.callsOf('lirn_update_commit_message').at(-1)).toEqual({ path: '/p', hash: A, message: 'renamed' });
    expect(view.q('description-input')).toBeNull();
    expect(view.get('description-text').textContent).toBe('renamed');
  });
});
