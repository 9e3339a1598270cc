// The program's own commands: name, arguments and reply, so a misspelt command or a wrong
// argument is a compile error.
import type {
  AppSettings,
  BacktrackResult,
  CommitGraph,
  CommitMessageResult,
  DiffFileResult,
  DirectoryListResult,
  ExampleProjectResult,
  FsckResult,
  GcResult,
  InitResult,
  MergeBlocksReply,
  MergeFilePreview,
  MergePreview,
  MergeResolution,
  MergeResult,
  OperationLogEntry,
  RepoMaintenance,
  SaveResult,
  StatusResult,
  TreeDiffEntry,
  WorkdirChangedReply,
} from './records';

type Path = { path: string };
type NoArgs = Record<string, never>;

export interface Commands {
  lirn_init: { args: Path; reply: InitResult };
  lirn_get_ignore: { args: Path; reply: string };
  lirn_set_ignore: { args: Path & { content: string }; reply: null };
  lirn_status: { args: Path; reply: StatusResult };
  lirn_tree: { args: Path; reply: CommitGraph };
  lirn_save: { args: Path & { message: string }; reply: SaveResult };
  lirn_backtrack: { args: Path & { target: string; allowDirty?: boolean }; reply: BacktrackResult };
  lirn_merge_preview: { args: Path & { source: string; target: string }; reply: MergePreview };
  lirn_merge: {
    args: Path & {
      source: string;
      target: string;
      resolutions: MergeResolution[];
      message: string;
      allowDirty?: boolean;
    };
    reply: MergeResult;
  };
  lirn_merge_blocks: {
    args: Path & { source: string; target: string; file: string; first: number; count: number };
    reply: MergeBlocksReply;
  };
  // One file's record of the merge, whole, for a record the preview carried without contents.
  lirn_merge_file: { args: Path & { source: string; target: string; file: string }; reply: MergeFilePreview };
  /** One text conflict's record with every side whole (never cut), for editing it by hand; refused past 16 MiB a side. */
  lirn_merge_texts: { args: Path & { source: string; target: string; file: string }; reply: MergeFilePreview };
  // With `paths`, the reply holds just those files, complete.
  lirn_diff: { args: Path & { hashA: string; hashB: string; paths?: string[] }; reply: DiffFileResult[] };
  lirn_working_file_diff: { args: Path & { filePath: string }; reply: DiffFileResult };
  lirn_commit_file_diff: { args: Path & { hash: string; filePath: string }; reply: DiffFileResult };
  lirn_commit_changes: { args: Path & { hash: string }; reply: TreeDiffEntry[] };
  lirn_list_dir: { args: Path & { dir: string; showAllFiles: boolean }; reply: DirectoryListResult };
  lirn_export_version: { args: Path & { hash: string; destDir: string; label: string }; reply: string };
  lirn_backup_repo: { args: Path & { destZip: string }; reply: string };
  lirn_set_commit_disabled: { args: Path & { hash: string; disabled: boolean }; reply: null };
  lirn_update_commit_message: { args: Path & { hash: string; message: string }; reply: CommitMessageResult };
  lirn_fsck: { args: Path; reply: FsckResult };
  lirn_repair_current: { args: Path; reply: FsckResult };
  lirn_repo_maintenance: { args: Path; reply: RepoMaintenance };
  lirn_gc_unreachable: { args: Path; reply: GcResult };
  lirn_operation_log: { args: Path; reply: OperationLogEntry[] };
  lirn_workdir_changed: { args: Path & { lastFingerprint: string | null }; reply: WorkdirChangedReply };
  lirn_open_folder: { args: Path; reply: null };
  lirn_create_example_project: { args: NoArgs; reply: ExampleProjectResult };
  get_settings: { args: NoArgs; reply: AppSettings };
  set_settings: { args: { settings: AppSettings }; reply: null };
}

export type CommandName = keyof Commands;
