import { beforeEach, describe, expect, it } from 'vitest';
import { flush, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph } from '../test/fixtures';
import { START_FOLDER_TAKEN_KEY } from '../platform/startFolder';
import { repositoryStartFields, useRepositoryStore } from './repository';
import { openStartFolder, useStartFolderStore } from './startFolder';

let fake: FakePlatform;

const startWith = (value: unknown) => {
  (window as unknown as { __nuvekStartFolder?: unknown }).__nuvekStartFolder = value;
};

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  useRepositoryStore.setState(repositoryStartFields);
  useStartFolderStore.setState({ error: null });
  fake = installFakePlatform({
    lirn_tree: () => graph([]),
    lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }),
  });
  startWith(undefined);
});

describe('the folder the program was started with', () => {
  it('opens a folder as Open Folder does, once per run', async () => {
    startWith({ path: '/home/u/proj', error: null });
    await openStartFolder();
    await flush();
    expect(useRepositoryStore.getState()).toMatchObject({ repoPath: '/home/u/proj', error: null });
    expect(JSON.parse(localStorage.getItem('lirn-recent')!)).toEqual(['/home/u/proj']);
    expect(fake.calls.map((c) => c.command)).toEqual(['lirn_tree', 'lirn_list_dir']);

    useRepositoryStore.getState().closeRepo();
    await openStartFolder();
    expect(useRepositoryStore.getState().repoPath).toBe('');
  });

  it('keeps the start screen with the reason for a path that is not a folder', async () => {
    startWith({ path: '/home/u/notes.txt', error: 'Not a folder: /home/u/notes.txt' });
    await openStartFolder();
    await flush();
    expect(useRepositoryStore.getState()).toMatchObject({ repoPath: '', error: null });
    expect(useStartFolderStore.getState().error).toBe('Not a folder: /home/u/notes.txt');
    expect(localStorage.getItem('lirn-recent')).toBeNull();
    expect(fake.calls).toEqual([]);

    // Opening a repository afterwards takes the reason away.
    await useRepositoryStore.getState().openRepo('/home/u/proj');
    expect(useStartFolderStore.getState().error).toBeNull();
  });

  it.each([[undefined], [null], [{ path: '', error: null }], [{ path: 3, error: null }], ['/p']])(
    'ignores a start value of %j',
    async (value) => {
      startWith(value);
      await openStartFolder();
      expect(useRepositoryStore.getState()).toMatchObject({ repoPath: '', error: null });
      expect(useStartFolderStore.getState().error).toBeNull();
      expect(sessionStorage.getItem(START_FOLDER_TAKEN_KEY)).toBeNull();
    },
  );
});
