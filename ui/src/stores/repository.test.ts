import { beforeEach, describe, expect, it } from 'vitest';
import { deferred, flush, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node, status } from '../test/fixtures';
import { repositoryStartFields, useRepositoryStore } from './repository';
import { uiStartFields, useUiStore } from './ui';

const repo = () => useRepositoryStore.getState();
const NO_REPO = 'not a lirn repository (.lirn/ not found)';

let fake: FakePlatform;
const g1 = graph([node('aaaa1', 1, [], [], { is_current: true })], 'aaaa1', 3, '1.0 KiB');

beforeEach(() => {
  localStorage.clear();
  useRepositoryStore.setState(repositoryStartFields);
  useUiStore.setState(uiStartFields);
  fake = installFakePlatform({
    lirn_tree: () => g1,
    lirn_status: () => status('aaaa1'),
    lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }),
    lirn_init: () => ({ message: 'Initialized empty LIRN repository in /p' }),
    lirn_set_ignore: () => null,
  });
});

describe('opening and initialising', () => {
  it('openRepo normalises, resets, remembers and loads graph and root listing only', async () => {
    useRepositoryStore.setState({ error: 'old', lastBacktrack: { from: 'a', to: 'b' }, diffs: [] });
    useUiStore.setState({ selectedCommit: 'old', compareSource: 'old2', activeSidebarTab: 'commit' });
    await repo().openRepo('/p/.lirn/');
    expect(repo()).toMatchObject({ repoPath: '/p', error: null, lastBacktrack: null });
    expect(JSON.parse(localStorage.getItem('lirn-recent')!)).toEqual(['/p']);
    await flush();
    expect(fake.calls.map((c) => c.command)).toEqual(['lirn_tree', 'lirn_list_dir']);
    expect(repo().tree).toEqual(g1);
    expect(repo().stats).toEqual({ object_count: 3, total_size_display: '1.0 KiB' });
    expect(useUiStore.getState()).toMatchObject({ selectedCommit: null, compareSource: null });
  });

  it.each([
    ['opening', () => repo().openRepo('/q')],
    ['initialising', () => repo().initRepo('/q')],
    ['closing', () => repo().closeRepo()],
  ])('%s forgets the selection, the compare source and the compared pair', async (_what, act) => {
    useUiStore.setState({ selectedCommit: 'old', compareSource: 'old2', diffTargetA: 'a1', diffTargetB: 'b1', activePanel: 'diff' });
    await act();
    expect(useUiStore.getState()).toMatchObject({
      selectedCommit: null,
      compareSource: null,
      diffTargetA: null,
      diffTargetB: null,
    });
  });

  it('openRepo on a folder without a repository shows the status failure later', async () => {
    fake.handlers.lirn_tree = () => graph([]);
    fake.handlers.lirn_status = () => Promise.reject(NO_REPO);
    await repo().openRepo('/nothing');
    await flush();
    expect(repo().tree).toEqual(graph([]));
    await repo().refreshStatus();
    expect(repo().error).toBe(NO_REPO);
  });

  it.each([
    ['no rules', undefined, 0],
    ['blank rules', '  \n ', 0],
    ['rules', ' node_modules/\n', 1],
  ])('initRepo with %s sends set_ignore %i times, untrimmed', async (_what, rules, count) => {
    await repo().initRepo('/p/', rules);
    const sent = fake.callsOf('lirn_set_ignore');
    expect(sent).toHaveLength(count);
    if (count) {
      expect(sent[0]).toEqual({ path: '/p', content: ' node_modules/\n' });
    }
    expect(repo().repoPath).toBe('/p');
  });

  it('initRepo on an existing repository rejects, reports and keeps the open one', async () => {
    await repo().openRepo('/open');
    fake.handlers.lirn_init = () => Promise.reject('repository already exists (.lirn/ found)');
    await expect(repo().initRepo('/other')).rejects.toBe('repository already exists (.lirn/ found)');
    expect(repo()).toMatchObject({ repoPath: '/open', error: 'repository already exists (.lirn/ found)' });
  });

  it('closeRepo returns every field to its start value', async () => {
    await repo().openRepo('/p');
    await flush();
    repo().closeRepo();
    expect(repo()).toMatchObject(repositoryStartFields);
  });
});

describe('refreshes', () => {
  beforeEach(async () => {
    await repo().openRepo('/p');
    await flush();
  });

  it('an equal status causes no store update', async () => {
    await repo().refreshStatus();
    let updates = 0;
    const stop = useRepositoryStore.subscribe(() => updates++);
    await repo().refreshStatus();
    stop();
    expect(updates).toBe(0);
  });

  it('a reordered graph keeps the same tree but renews stats and current', async () => {
    const held = repo().tree;
    fake.handlers.lirn_tree = () => ({ ...g1, object_count: 9, total_size_display: '2.0 KiB' });
    await repo().refreshTree();
    expect(repo().tree).toBe(held);
    expect(repo().stats).toEqual({ object_count: 9, total_size_display: '2.0 KiB' });
  });

  it('a failing refresh keeps the held values and reports its text', async () => {
    fake.handlers.lirn_tree = () => Promise.reject('IO error: x');
    const held = repo().tree;
    await repo().refreshTree();
    expect(repo()).toMatchObject({ tree: held, error: 'IO error: x' });
  });

  it('a reply that arrives after the repository was replaced is dropped', async () => {
    const late = deferred<unknown>();
    fake.handlers.lirn_status = () => late.promise;
    const pending = repo().refreshStatus();
    await repo().openRepo('/q');
    late.resolve(status('zzzz9', { new_files: ['x'] }));
    await pending;
    await flush();
    expect(repo()).toMatchObject({ repoPath: '/q', status: null, currentHash: 'aaaa1' });
  });

  it('a failure that arrives after the repository was closed is dropped', async () => {
    const late = deferred<unknown>();
    fake.handlers.lirn_tree = () => late.promise;
    const pending = repo().refreshTree();
    repo().closeRepo();
    late.reject('boom');
    await pending;
    expect(repo().error).toBeNull();
  });
});

describe('actions', () => {
  beforeEach(async () => {
    await repo().openRepo('/p');
    await flush();
    fake.calls.length = 0;
  });

  it('save stores the reply status and reloads the graph', async () => {
    fake.handlers.lirn_save = () => ({ hash: 'bbbb2', short_hash: 'bbbb2', message: 'm', status: status('bbbb2') });
    const result = await repo().save('m');
    expect(result.hash).toBe('bbbb2');
    expect(repo()).toMatchObject({ currentHash: 'bbbb2', status: status('bbbb2') });
    expect(fake.calls.map((c) => c.command)).toEqual(['lirn_save', 'lirn_tree']);
  });

  it('a failing save rejects with the text and changes nothing', async () => {
    fake.handlers.lirn_save = () => Promise.reject('nothing to save, working directory unchanged');
    await expect(repo().save('')).rejects.toBe('nothing to save, working directory unchanged');
    expect(repo().error).toBeNull();
  });

  it('backtrack records the undo pair, and undo clears it', async () => {
    await repo().refreshStatus();
    fake.handlers.lirn_backtrack = (a) => ({ hash: a.target, short_hash: 'x', message: 'm' });
    await repo().backtrack('old1', false);
    expect(repo().lastBacktrack).toEqual({ from: 'aaaa1', to: 'old1' });
    expect(fake.callsOf('lirn_backtrack')[0]).toEqual({ path: '/p', target: 'old1', allowDirty: false });
    await repo().undoBacktrack();
    expect(fake.callsOf('lirn_backtrack')[1]).toEqual({ path: '/p', target: 'aaaa1', allowDirty: true });
    expect(repo().lastBacktrack).toBeNull();
  });

  it('backtrack without a known current version offers no undo', async () => {
    fake.handlers.lirn_backtrack = () => ({ hash: 'h', short_hash: 'h', message: 'm' });
    useRepositoryStore.setState({ currentHash: '' });
    fake.handlers.lirn_status = () => status('');
    fake.handlers.lirn_tree = () => graph([], '');
    await repo().backtrack('h');
    expect(repo().lastBacktrack).toBeNull();
  });

  it('executeMerge leaves out allowDirty when not given', async () => {
    fake.handlers.lirn_merge = () => ({ hash: 'm', shortHash: 'm', message: 'x', fastForward: false, alreadyMerged: false, status: status('m') });
    await repo().executeMerge('s', 't', [], '');
    expect(fake.callsOf('lirn_merge')[0]).toEqual({ path: '/p', source: 's', target: 't', resolutions: [], message: '' });
  });

  it('reads no status or graph while a merge writes the folder, and drops those begun before it', async () => {
    const merged = graph([node('mmmm1', 2, [], [], { is_current: true })], 'mmmm1');
    const merge = deferred<unknown>();
    const before = deferred<unknown>();
    fake.handlers.lirn_merge = () => merge.promise;
    fake.handlers.lirn_tree = () => before.promise;
    const early = repo().refreshTree();
    const running = repo().executeMerge('s', 't', [], 'm');
    fake.handlers.lirn_tree = () => merged;
    fake.handlers.lirn_status = () => status('aaaa1', { modified_files: ['written by the merge'] });
    await repo().refreshStatus();
    await repo().refreshTree();
    expect(fake.callsOf('lirn_status')).toHaveLength(0);
    merge.resolve({ hash: 'mmmm1', shortHash: 'mmmm1', message: 'm', fastForward: false, alreadyMerged: false, status: status('mmmm1') });
    await running;
    // The graph as it was before the merge, answered last.
    before.resolve(g1);
    await early;
    expect(repo()).toMatchObject({ status: status('mmmm1'), tree: merged, error: null });
  });

  it('reads the status again after a refused merge, as the reads it held back may have seen changes', async () => {
    fake.handlers.lirn_merge = () => Promise.reject('unsaved changes require explicit confirmation');
    fake.handlers.lirn_status = () => status('aaaa1', { modified_files: ['draft.txt'] });
    await expect(repo().executeMerge('s', 't', [], 'm')).rejects.toBe('unsaved changes require explicit confirmation');
    await flush();
    expect(repo().status).toEqual(status('aaaa1', { modified_files: ['draft.txt'] }));
  });

  it('loadDir asks once per folder and shares keys across separators', async () => {
    repo().clearFileTree();
    const gate = deferred<unknown>();
    fake.handlers.lirn_list_dir = () => gate.promise;
    const a = repo().loadDir('src\\lib');
    const b = repo().loadDir('src/lib');
    gate.resolve({ dir: 'src/lib', entries: [{ name: 'x' }] });
    await Promise.all([a, b]);
    expect(fake.callsOf('lirn_list_dir')).toEqual([{ path: '/p', dir: 'src/lib', showAllFiles: false }]);
    expect(repo().fileTree['src/lib']).toMatchObject({ loaded: true, loading: false });
  });

  it('a failed listing is kept with its text and asked again next time', async () => {
    repo().clearFileTree();
    fake.handlers.lirn_list_dir = () => Promise.reject('denied');
    await repo().loadDir('');
    expect(repo().fileTree['']).toEqual({ loaded: false, loading: false, children: [], error: 'denied' });
    await repo().loadDir('');
    expect(fake.callsOf('lirn_list_dir')).toHaveLength(2);
  });

  it('toggleShowAllFiles empties the cache and lists the root with the new flag', async () => {
    repo().toggleShowAllFiles();
    await flush();
    expect(fake.callsOf('lirn_list_dir')).toEqual([{ path: '/p', dir: '', showAllFiles: true }]);
  });

  it('a failed loadDiff keeps the previous diffs; a failed change list becomes empty', async () => {
    useRepositoryStore.setState({ diffs: [] });
    fake.handlers.lirn_diff = () => Promise.reject('object not found: abcd');
    fake.handlers.lirn_commit_changes = () => Promise.reject('object not found: abcd');
    await repo().loadDiff('abcd', 'ef01');
    await repo().loadCommitChanges('abcd');
    expect(repo()).toMatchObject({ diffs: [], loading: false, commitChanges: [], commitChangesLoading: false });
    expect(repo().error).toBe('object not found: abcd');
  });

  it('overlapping loadDiff calls: only the newest reply lands, and loading ends with it', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const replies = [first, second];
    fake.handlers.lirn_diff = () => replies.shift()!.promise;
    const older = repo().loadDiff('aaaa', 'bbbb');
    const newer = repo().loadDiff('aaaa', 'cccc');
    await flush();
    second.resolve([{ path: 'new.txt' }]);
    await newer;
    expect(repo()).toMatchObject({ loading: false, diffs: [{ path: 'new.txt' }] });
    first.resolve([{ path: 'old.txt' }]);
    await older;
    expect(repo().diffs).toEqual([{ path: 'new.txt' }]);
  });

  it('an older reply ending first neither lands nor ends loading', async () => {
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const replies = [first, second];
    fake.handlers.lirn_diff = () => replies.shift()!.promise;
    const older = repo().loadDiff('aaaa', 'bbbb');
    const newer = repo().loadDiff('aaaa', 'cccc');
    await flush();
    first.reject('object not found: bbbb');
    await older;
    expect(repo()).toMatchObject({ loading: true, error: null });
    second.resolve([]);
    await newer;
    expect(repo()).toMatchObject({ loading: false, diffs: [] });
  });

  it.each([
    ['loadIgnoreRules', () => repo().loadIgnoreRules(), ''],
    ['exportVersion', () => repo().exportVersion('h', '/d', 'Version1'), ''],
    ['backupRepo', () => repo().backupRepo('/b.zip'), ''],
  ])('%s without a repository sends nothing', async (_name, run, expected) => {
    repo().closeRepo();
    fake.calls.length = 0;
    await expect(run()).resolves.toBe(expected);
    expect(fake.calls).toEqual([]);
  });
});

describe('single files of a long comparison', () => {
  const record = (path: string) => ({ path, change_type: 'Modified', old_content: 'x', new_content: 'y', diff: null });
  const pending: Array<{ path: string; answer: ReturnType<typeof deferred<unknown>> }> = [];

  beforeEach(async () => {
    pending.length = 0;
    await repo().openRepo('/p');
    fake.handlers.lirn_diff = (args) => {
      if (!args.paths) {
        return [];
      }
      const answer = deferred<unknown>();
      pending.push({ path: (args.paths as string[])[0]!, answer });
      return answer.promise;
    };
  });
  const sent = () => fake.callsOf('lirn_diff').filter((c) => c.paths).map((c) => (c.paths as string[])[0]);

  it('asks a few at a time; one withdrawn before its turn is never asked for', async () => {
    await repo().loadDiff('aaaa', 'bbbb');
    for (const p of ['a', 'b', 'c', 'd', 'e']) {
      repo().loadDiffFile(p);
    }
    repo().loadDiffFile('a');
    await flush();
    expect(sent()).toEqual(['a', 'b', 'c']);
    repo().cancelDiffFile('d');
    repo().cancelDiffFile('a');
    expect(Object.keys(repo().diffFiles).sort()).toEqual(['a', 'b', 'c', 'e']);
    pending[0]!.answer.resolve([record('a')]);
    await flush();
    expect(sent()).toEqual(['a', 'b', 'c', 'e']);
    expect(repo().diffFiles.a).toEqual({ state: 'loaded', file: record('a') });
    expect(repo().diffFiles.e).toEqual({ state: 'loading' });
  });

  it('asks with the pair the list came from, the working folder included', async () => {
    await repo().loadDiff('aaaa', '');
    repo().loadDiffFile('w.txt');
    await flush();
    expect(fake.callsOf('lirn_diff').at(-1)).toEqual({ path: '/p', hashA: 'aaaa', hashB: '', paths: ['w.txt'] });
  });

  it.each([
    ['a new comparison', () => repo().loadDiff('aaaa', 'cccc')],
    ['closing the repository', () => repo().closeRepo()],
    ['opening another', () => repo().openRepo('/q')],
  ])('after %s, replies and waiting requests about the old list are dropped', async (_what, next) => {
    await repo().loadDiff('aaaa', 'bbbb');
    for (const p of ['a', 'b', 'c', 'd']) {
      repo().loadDiffFile(p);
    }
    await flush();
    await next();
    pending[0]!.answer.resolve([record('a')]);
    pending[1]!.answer.reject('object not found: bbbb');
    await flush();
    expect(repo().diffFiles).toEqual({});
    expect(sent()).toEqual(['a', 'b', 'c']);
  });
});
