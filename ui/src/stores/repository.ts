import { create } from 'zustand';
import { errorText, invokeCommand } from '../bridge/invokeCommand';
import { normalizeRepoPath, sameGraph } from '../bridge/paths';
import type {
  BacktrackResult,
  CommitGraph,
  CommitMessageResult,
  DiffFileResult,
  DirectoryEntry,
  FsckResult,
  GcResult,
  MergePreview,
  MergeResolution,
  MergeResult,
  OperationLogEntry,
  RepoMaintenance,
  SaveResult,
  StatusResult,
  TreeDiffEntry,
} from '../bridge/records';
import { MergeWrites } from './mergeWrites';
import { addRecentFolder } from './recent';
import { useUiStore } from './ui';

/**
 * One file of a long comparison whose contents came without it, asked for on its own:
 * on its way, arrived (the complete record), or failed with the command's text.
 */
export type DiffFileLoad =
  | { state: 'loading' }
  | { state: 'loaded'; file: DiffFileResult }
  | { state: 'failed'; error: string };

export interface FolderListing {
  loaded: boolean;
  loading: boolean;
  children: DirectoryEntry[];
  error?: string;
}

interface RepositoryFields {
  repoPath: string;
  currentHash: string;
  status: StatusResult | null;
  tree: CommitGraph | null;
  stats: { object_count: number; total_size_display: string } | null;
  diffs: DiffFileResult[];
  /** The two versions `diffs` compares, as sent; null before the first comparison. */
  diffPair: { hashA: string; hashB: string } | null;
  /** Files of `diffs` asked for on their own, by path; emptied whenever `diffs` is replaced. */
  diffFiles: Record<string, DiffFileLoad>;
  commitChanges: TreeDiffEntry[] | null;
  commitChangesLoading: boolean;
  fileTree: Record<string, FolderListing>;
  showAllFiles: boolean;
  loading: boolean;
  error: string | null;
  lastBacktrack: { from: string; to: string } | null;
}

export interface RepositoryState extends RepositoryFields {
  openRepo: (path: string) => Promise<void>;
  initRepo: (path: string, rules?: string) => Promise<void>;
  closeRepo: () => void;
  refreshStatus: () => Promise<void>;
  refreshTree: () => Promise<void>;
  save: (message: string) => Promise<SaveResult>;
  backtrack: (target: string, allowDirty?: boolean) => Promise<BacktrackResult>;
  undoBacktrack: () => Promise<void>;
  loadMergePreview: (source: string, target: string) => Promise<MergePreview>;
  executeMerge: (
    source: string,
    target: string,
    resolutions: MergeResolution[],
    message: string,
    allowDirty?: boolean,
  ) => Promise<MergeResult>;
  loadDiff: (hashA: string, hashB: string) => Promise<void>;
  loadDiffFile: (filePath: string) => void;
  cancelDiffFile: (filePath: string) => void;
  loadWorkingFileDiff: (filePath: string) => Promise<DiffFileResult>;
  loadCommitFileDiff: (hash: string, filePath: string) => Promise<DiffFileResult>;
  loadCommitChanges: (hash: string) => Promise<void>;
  clearCommitChanges: () => void;
  loadDir: (dir: string) => Promise<void>;
  clearFileTree: () => void;
  toggleShowAllFiles: () => void;
  loadIgnoreRules: () => Promise<string>;
  saveIgnoreRules: (content: string) => Promise<void>;
  exportVersion: (hash: string, destDir: string, label: string) => Promise<string>;
  backupRepo: (destZip: string) => Promise<string>;
  setCommitDisabled: (hash: string, disabled: boolean) => Promise<void>;
  updateCommitMessage: (hash: string, message: string) => Promise<CommitMessageResult>;
  fsck: () => Promise<FsckResult>;
  repairCurrent: () => Promise<FsckResult>;
  loadMaintenance: () => Promise<RepoMaintenance>;
  gcUnreachable: () => Promise<GcResult>;
  loadOperationLog: () => Promise<OperationLogEntry[]>;
  clearError: () => void;
}

export const repositoryStartFields: RepositoryFields = {
  repoPath: '',
  currentHash: '',
  status: null,
  tree: null,
  stats: null,
  diffs: [],
  diffPair: null,
  diffFiles: {},
  commitChanges: null,
  commitChangesLoading: false,
  fileTree: {},
  showAllFiles: false,
  loading: false,
  error: null,
  lastBacktrack: null,
};

// Every open, initialise or close starts a new epoch. A reply is applied only while the
// epoch it was sent in is still current, so a slow answer about a repository that was
// closed or replaced meanwhile never lands in the next one.
let epoch = 0;

// Status and graph reads that a merge's writes would make wrong; see `MergeWrites`.
const mergeWrites = new MergeWrites();

// Counts comparison loads; see `loadDiff`.
let diffRequest = 0;

// Counts the file lists `diffs` has held (and every reset of the store): a file asked for
// while one list was shown is kept only if that list is still the one shown.
let diffList = 0;
// Files waiting for their request, oldest first, and how many requests are on their way. A
// few at a time keep the backend busy; the rest wait, so that cards scrolled past before
// their turn can withdraw and never cost a request.
const FILE_LOADS_AT_ONCE = 3;
let fileQueue: string[] = [];
let fileLoadsRunning = 0;

// Requests about a list no longer shown still run to their end, but hold no place among
// the few: the new list's files should not wait for them.
function forget_file_loads() {
  diffList++;
  fileQueue = [];
  fileLoadsRunning = 0;
}

function same_status(a: StatusResult | null, b: StatusResult): boolean {
  if (!a) {
    return false;
  }
  const same_list = (x: string[], y: string[]) => x.length === y.length && x.every((v, i) => v === y[i]);
  return (
    a.current_hash === b.current_hash &&
    a.short_current === b.short_current &&
    a.is_clean === b.is_clean &&
    same_list(a.new_files, b.new_files) &&
    same_list(a.modified_files, b.modified_files) &&
    same_list(a.deleted_files, b.deleted_files)
  );
}

function dir_key(dir: string): string {
  return dir.split('\\').join('/');
}

export const useRepositoryStore = create<RepositoryState>()((set, get) => {
  /** The path and epoch an action works on, read when it starts. */
  const begin = () => ({ path: get().repoPath, at: epoch });
  const current = (at: number) => at === epoch;

  /** Switches the store to `path` with every field at its start value. */
  const enter = (path: string) => {
    epoch++;
    forget_file_loads();
    set({ ...repositoryStartFields, repoPath: path });
    forget_versions();
  };

  // A version, compare source or compared pair chosen in the previous repository names
  // nothing in the next one (its diff view would ask for them and fail).
  const forget_versions = () => {
    useUiStore.getState().setCompareSource(null);
    if (useUiStore.getState().selectedCommit !== null) {
      useUiStore.getState().setSelectedCommit(null);
    }
    useUiStore.setState({ diffTargetA: null, diffTargetB: null });
  };

  /** Sends waiting file requests while fewer than the limit are on their way. */
  const send_file_loads = () => {
    while (fileLoadsRunning < FILE_LOADS_AT_ONCE && fileQueue.length > 0) {
      const filePath = fileQueue.shift()!;
      const { repoPath: path, diffPair } = get();
      if (!diffPair) {
        return;
      }
      const list = diffList;
      const put = (load: DiffFileLoad) => {
        if (list === diffList) {
          set({ diffFiles: { ...get().diffFiles, [filePath]: load } });
        }
      };
      fileLoadsRunning++;
      invokeCommand('lirn_diff', { path, hashA: diffPair.hashA, hashB: diffPair.hashB, paths: [filePath] })
        .then(
          (reply) => {
            const file = reply.find((f) => f.path === filePath) ?? reply[0];
            // The backend rejects a file that no longer differs; an empty reply means the same.
            put(file ? { state: 'loaded', file } : { state: 'failed', error: `file has no changes: ${filePath}` });
          },
          (e) => put({ state: 'failed', error: errorText(e) }),
        )
        .finally(() => {
          if (list === diffList) {
            fileLoadsRunning--;
            send_file_loads();
          }
        });
    }
  };

  const start_follow_ups = () => {
    void get().refreshTree();
    void get().loadDir('');
  };

  return {
    ...repositoryStartFields,

    openRepo: async (path) => {
      const p = normalizeRepoPath(path);
      enter(p);
      try {
        addRecentFolder(p);
      } catch (e) {
        set({ error: errorText(e) });
        return;
      }
      start_follow_ups();
    },

    initRepo: async (path, rules) => {
      const p = normalizeRepoPath(path);
      const at = epoch;
      try {
        await invokeCommand('lirn_init', { path: p });
        if (rules !== undefined && rules.trim() !== '') {
          await invokeCommand('lirn_set_ignore', { path: p, content: rules });
        }
        if (!current(at)) {
          // Another repository was opened while this one was being made; leave that one open.
          return;
        }
        enter(p);
        addRecentFolder(p);
        start_follow_ups();
      } catch (e) {
        const text = errorText(e);
        set({ error: text });
        throw text;
      }
    },

    closeRepo: () => {
      epoch++;
      forget_file_loads();
      set({ ...repositoryStartFields });
      forget_versions();
    },

    refreshStatus: async () => {
      const { path, at } = begin();
      const stamp = mergeWrites.stamp();
      if (!path || stamp === null) {
        return;
      }
      const s0 = get().status;
      try {
        const r = await invokeCommand('lirn_status', { path });
        if (!current(at) || !mergeWrites.holds(stamp)) {
          return;
        }
        if (r.current_hash !== get().currentHash || !same_status(s0, r)) {
          set({ status: r, currentHash: r.current_hash });
        }
      } catch (e) {
        // A read refused because a merge held the repository says nothing either.
        if (current(at) && mergeWrites.holds(stamp)) {
          set({ error: errorText(e) });
        }
      }
    },

    refreshTree: async () => {
      const { path, at } = begin();
      const stamp = mergeWrites.stamp();
      if (!path || stamp === null) {
        return;
      }
      const t0 = get().tree;
      try {
        const g = await invokeCommand('lirn_tree', { path });
        if (!current(at) || !mergeWrites.holds(stamp)) {
          return;
        }
        const stats = { object_count: g.object_count, total_size_display: g.total_size_display };
        if (t0 === null || !sameGraph(g, t0)) {
          set({ stats, currentHash: g.current_hash, tree: g });
        } else {
          set({ stats, currentHash: g.current_hash });
        }
      } catch (e) {
        if (current(at) && mergeWrites.holds(stamp)) {
          set({ error: errorText(e) });
        }
      }
    },

    save: async (message) => {
      const { path, at } = begin();
      const result = await invokeCommand('lirn_save', { path, message });
      if (current(at)) {
        // The graph first, as after a merge: the new version is unknown until the graph holds it.
        await get().refreshTree();
        if (current(at)) {
          set({ status: result.status, currentHash: result.status.current_hash });
        }
      }
      return result;
    },

    backtrack: async (target, allowDirty) => {
      const { path, at } = begin();
      const from = get().currentHash;
      const result = await invokeCommand('lirn_backtrack', { path, target, allowDirty });
      if (current(at)) {
        await get().refreshStatus();
        await get().refreshTree();
        if (current(at)) {
          set({ lastBacktrack: from ? { from, to: result.hash } : null });
        }
      }
      return result;
    },

    undoBacktrack: async () => {
      const last = get().lastBacktrack;
      if (!last) {
        return;
      }
      const at = epoch;
      await get().backtrack(last.from, true);
      if (current(at)) {
        set({ lastBacktrack: null });
      }
    },

    loadMergePreview: (source, target) => {
      const { path } = begin();
      return invokeCommand('lirn_merge_preview', { path, source, target });
    },

    executeMerge: async (source, target, resolutions, message, allowDirty) => {
      const { path, at } = begin();
      mergeWrites.begin();
      let result;
      try {
        result = await invokeCommand('lirn_merge', { path, source, target, resolutions, message, allowDirty });
      } catch (e) {
        mergeWrites.end();
        // The status reads the merge held back are made up for: a refusal may be about
        // changes the cached status does not show yet.
        if (current(at)) {
          void get().refreshStatus();
        }
        throw e;
      }
      mergeWrites.end();
      if (current(at)) {
        // The graph first: a status naming the merge version before the graph holds it would be
        // shown as an unknown version while the merge finishes.
        await get().refreshTree();
        if (current(at)) {
          set({ status: result.status, currentHash: result.status.current_hash });
        }
        await get().loadDir('');
      }
      return result;
    },

    loadDiff: async (hashA, hashB) => {
      const { path, at } = begin();
      // Only the newest comparison may land: an older reply arriving late would otherwise
      // show its files under the labels of the versions chosen since.
      const request = ++diffRequest;
      const latest = () => current(at) && request === diffRequest;
      set({ loading: true });
      try {
        const diffs = await invokeCommand('lirn_diff', { path, hashA, hashB });
        // Decoding a reply of many megabytes takes tasks of its own; the list is drawn in the
        // next one, so that the window can react between them.
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (latest()) {
          forget_file_loads();
          set({ diffs, diffPair: { hashA, hashB }, diffFiles: {} });
        }
      } catch (e) {
        if (latest()) {
          set({ error: errorText(e) });
        }
      } finally {
        if (latest()) {
          set({ loading: false });
        }
      }
    },

    loadDiffFile: (filePath) => {
      const held = get().diffFiles[filePath];
      const pair = get().diffPair;
      if (!pair || (held && held.state !== 'failed')) {
        return;
      }
      set({ diffFiles: { ...get().diffFiles, [filePath]: { state: 'loading' } } });
      fileQueue.push(filePath);
      send_file_loads();
    },

    cancelDiffFile: (filePath) => {
      const waiting = fileQueue.indexOf(filePath);
      if (waiting < 0) {
        return; // already sent: its reply is kept for when the card comes back
      }
      fileQueue.splice(waiting, 1);
      const { [filePath]: _dropped, ...rest } = get().diffFiles;
      set({ diffFiles: rest });
    },

    loadWorkingFileDiff: (filePath) => {
      const { path } = begin();
      return invokeCommand('lirn_working_file_diff', { path, filePath });
    },

    loadCommitFileDiff: (hash, filePath) => {
      const { path } = begin();
      return invokeCommand('lirn_commit_file_diff', { path, hash, filePath });
    },

    loadCommitChanges: async (hash) => {
      const { path, at } = begin();
      if (!path) {
        return;
      }
      set({ commitChangesLoading: true });
      try {
        const changes = await invokeCommand('lirn_commit_changes', { path, hash });
        if (current(at)) {
          set({ commitChanges: changes });
        }
      } catch (e) {
        if (current(at)) {
          set({ error: errorText(e), commitChanges: [] });
        }
      } finally {
        if (current(at)) {
          set({ commitChangesLoading: false });
        }
      }
    },

    clearCommitChanges: () => set({ commitChanges: null, commitChangesLoading: false }),

    loadDir: async (dir) => {
      const { path, at } = begin();
      if (!path) {
        return;
      }
      const showAllFiles = get().showAllFiles;
      const key = dir_key(dir);
      const held = get().fileTree[key];
      if (held && (held.loaded || held.loading)) {
        return;
      }
      const put = (listing: FolderListing) => set((s) => ({ fileTree: { ...s.fileTree, [key]: listing } }));
      put({ loaded: false, loading: true, children: [] });
      try {
        const reply = await invokeCommand('lirn_list_dir', { path, dir: key, showAllFiles });
        if (current(at)) {
          put({ loaded: true, loading: false, children: reply.entries });
        }
      } catch (e) {
        if (current(at)) {
          put({ loaded: false, loading: false, children: [], error: errorText(e) });
        }
      }
    },

    clearFileTree: () => set({ fileTree: {} }),

    toggleShowAllFiles: () => {
      set((s) => ({ showAllFiles: !s.showAllFiles, fileTree: {} }));
      void get().loadDir('');
    },

    loadIgnoreRules: async () => {
      const { path } = begin();
      if (!path) {
        return '';
      }
      return invokeCommand('lirn_get_ignore', { path });
    },

    saveIgnoreRules: async (content) => {
      const { path, at } = begin();
      if (!path) {
        return;
      }
      await invokeCommand('lirn_set_ignore', { path, content });
      if (current(at)) {
        await get().refreshStatus();
        await get().refreshTree();
      }
    },

    exportVersion: async (hash, destDir, label) => {
      const { path } = begin();
      if (!path) {
        return '';
      }
      return invokeCommand('lirn_export_version', { path, hash, destDir, label });
    },

    backupRepo: async (destZip) => {
      const { path } = begin();
      if (!path) {
        return '';
      }
      return invokeCommand('lirn_backup_repo', { path, destZip });
    },

    setCommitDisabled: async (hash, disabled) => {
      const { path, at } = begin();
      if (!path) {
        return;
      }
      await invokeCommand('lirn_set_commit_disabled', { path, hash, disabled });
      if (current(at)) {
        await get().refreshTree();
      }
    },

    updateCommitMessage: async (hash, message) => {
      const { path, at } = begin();
      const result = await invokeCommand('lirn_update_commit_message', { path, hash, message });
      if (current(at)) {
        await get().refreshTree();
      }
      return result;
    },

    fsck: () => invokeCommand('lirn_fsck', { path: begin().path }),

    repairCurrent: async () => {
      const { path, at } = begin();
      const result = await invokeCommand('lirn_repair_current', { path });
      if (current(at)) {
        await get().refreshStatus();
        await get().refreshTree();
      }
      return result;
    },

    loadMaintenance: () => invokeCommand('lirn_repo_maintenance', { path: begin().path }),

    gcUnreachable: async () => {
      const { path, at } = begin();
      const result = await invokeCommand('lirn_gc_unreachable', { path });
      if (current(at)) {
        await get().refreshTree();
      }
      return result;
    },

    loadOperationLog: () => invokeCommand('lirn_operation_log', { path: begin().path }),

    clearError: () => set({ error: null }),
  };
});
