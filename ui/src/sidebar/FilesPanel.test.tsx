import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DirectoryEntry } from '../bridge/records';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { click, render, settle, type Rendered } from '../test/render';
import { FilesPanel } from './FilesPanel';

const entry = (path: string, is_dir: boolean, extra: Partial<DirectoryEntry> = {}): DirectoryEntry => ({
  name: path.split('/').at(-1)!,
  path,
  is_dir,
  is_ignored: false,
  is_hidden_display: false,
  has_children: is_dir,
  ...extra,
});

const LISTINGS: Record<string, DirectoryEntry[]> = {
  '': [entry('src', true), entry('empty', true, { has_children: false }), entry('App.tsx', false)],
  src: [entry('src/main.rs', false)],
};
let fake: FakePlatform;
let view: Rendered;
let ignoreText: string;

beforeEach(async () => {
  setLanguage('en-US');
  ignoreText = '*.log\r\n';
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p' });
  fake = installFakePlatform({
    lirn_list_dir: (a) => ({ dir: a.dir, entries: LISTINGS[a.dir as string] ?? [] }),
    lirn_get_ignore: () => ignoreText,
    lirn_set_ignore: (a) => {
      ignoreText = a.content as string;
      return null;
    },
    lirn_status: () => ({ current_hash: '', short_current: '', new_files: [], modified_files: [], deleted_files: [], is_clean: true }),
    lirn_tree: () => ({ nodes: [], current_hash: '', object_count: 0, total_size: 0, total_size_display: '0 B' }),
  });
  view = await render(<FilesPanel />);
});

afterEach(async () => {
  await view.unmount();
});

const rows = () => [...view.all('folder-row'), ...view.all('file-row')].map((r) => r.dataset.path);
const rightClick = (el: HTMLElement) =>
  settle(() => el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 30, clientY: 40 })));

describe('files panel', () => {
  it('lists the root on mount; a folder is listed once, on first expansion', async () => {
    expect(fake.callsOf('lirn_list_dir')).toEqual([{ path: '/p', dir: '', showAllFiles: false }]);
    expect(rows()).toEqual(['src', 'empty', 'App.tsx']);
    expect(view.all('file-badge').map((b) => b.textContent)).toEqual(['R']);
    const src = view.all('folder-row')[0]!;
    expect(src.textContent).toContain('▸');
    expect(view.all('folder-row')[1]!.textContent).toBe('empty/');
    await click(src);
    expect(rows()).toContain('src/main.rs');
    await click(src);
    await click(src);
    expect(fake.callsOf('lirn_list_dir').map((c) => c.dir)).toEqual(['', 'src']);
  });

  it('a folder being listed shows "…" under it', async () => {
    const reply = deferred<unknown>();
    fake.handlers.lirn_list_dir = () => reply.promise;
    await click(view.all('folder-row')[0]!);
    expect(view.get('file-tree').textContent).toContain('…');
    await settle(() => reply.resolve({ dir: 'src', entries: [] }));
    expect(view.get('file-tree').textContent).not.toContain('…');
  });

  it('Add appends the rule, writes LF text and lists the tree afresh, collapsed', async () => {
    await click(view.all('folder-row')[0]!);
    await rightClick(view.all('folder-row')[0]!);
    expect(view.get('entry-menu').textContent).toBe('Add to .lirnignoresrc');
    await click(view.get('entry-menu-toggle'));
    expect(fake.callsOf('lirn_set_ignore')).toEqual([{ path: '/p', content: '*.log\nsrc/\n' }]);
    expect(view.q('entry-menu')).toBeNull();
    expect(view.all('folder-row')[0]!.dataset.expanded).toBe('false');
    expect(fake.callsOf('lirn_list_dir').map((c) => c.dir)).toEqual(['', 'src', '']);
  });

  it('in all files mode the menu removes the entry\'s own lines', async () => {
    ignoreText = 'App.tsx\n*.log\n';
    await click(view.get('files-mode-toggle'));
    expect(view.get('files-mode').textContent).toBe('All Files');
    expect(view.get('files-mode-toggle').title).toBe('Show project files');
    await rightClick(view.all('file-row')[0]!);
    expect(view.get('entry-menu-toggle').textContent).toBe('Remove from .lirnignore');
    await click(view.get('entry-menu-toggle'));
    expect(fake.callsOf('lirn_set_ignore')).toEqual([{ path: '/p', content: '*.log\n' }]);
  });

  it('a failed write keeps the menu open; a click elsewhere in the panel closes it', async () => {
    fake.handlers.lirn_set_ignore = () => {
      throw 'permission denied';
    };
    await rightClick(view.all('file-row')[0]!);
    await click(view.get('entry-menu-toggle'));
    expect(view.q('entry-menu')).not.toBeNull();
    await click(view.get('files-refresh'));
    expect(view.q('entry-menu')).toBeNull();
  });

  it('without a repository nothing is requested and "No files" shows', async () => {
    await view.unmount();
    fake.calls.length = 0;
    useRepositoryStore.setState(repositoryStartFields);
    view = await render(<FilesPanel />);
    expect(view.get('files-none').textContent).toBe('No files');
    expect(fake.calls).toHaveLength(0);
  });
});
