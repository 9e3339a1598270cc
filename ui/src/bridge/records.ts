// Records of the backend, kept with their JSON keys exactly as they arrive.

export type ChangeKind = 'Added' | 'Modified' | 'Deleted';
export type ChangeType = 'New' | 'Modified' | 'Deleted';

export interface TreeDiffEntry {
  path: string;
  kind: ChangeKind;
}

export interface StatusResult {
  current_hash: string;
  short_current: string;
  new_files: string[];
  modified_files: string[];
  deleted_files: string[];
  is_clean: boolean;
}

export interface SaveResult {
  hash: string;
  short_hash: string;
  message: string;
  status: StatusResult;
}

export interface InitResult {
  message: string;
}

export interface BacktrackResult {
  hash: string;
  short_hash: string;
  message: string;
}

export interface CommitMessageResult {
  hash: string;
  message: string;
}

export interface CommitNode {
  hash: string;
  short_hash: string;
  tree_hash: string;
  parents: string[];
  timestamp: number;
  message: string;
  children: string[];
  is_current: boolean;
  is_disabled: boolean;
  added_count: number;
  modified_count: number;
  deleted_count: number;
  change_count: number;
}

export interface CommitGraph {
  nodes: CommitNode[];
  current_hash: string;
  object_count: number;
  total_size: number;
  total_size_display: string;
}

export interface DiffLine {
  tag: 'equal' | 'delete' | 'insert';
  old_lineno: number | null;
  new_lineno: number | null;
  value: string;
}

export interface DiffResult {
  lines: DiffLine[];
  old_count: number;
  new_count: number;
}

export interface DiffFileResult {
  path: string;
  change_type: ChangeType;
  old_content: string | null;
  new_content: string | null;
  old_content_base64: string | null;
  new_content_base64: string | null;
  diff: DiffResult | null;
  /**
   * False in the reply of a comparison too large to send whole, for a file whose contents
   * and line diff were left out (the four content fields and `diff` are null); absent when
   * the record is complete.
   */
  loaded?: boolean;
}

/** Whether a comparison's record carries its file's contents and line diff. */
export function isLoadedRecord(file: DiffFileResult): boolean {
  return file.loaded !== false;
}

export interface DirectoryEntry {
  name: string;
  path: string;
  is_dir: boolean;
  is_ignored: boolean;
  is_hidden_display: boolean;
  has_children: boolean;
}

export interface DirectoryListResult {
  dir: string;
  entries: DirectoryEntry[];
}

export type MergeFileStatus = 'Unchanged' | 'OnlyInTheirs' | 'OnlyInOurs' | 'AutoMerged' | 'Conflict';

export interface MergeFilePreview {
  path: string;
  status: MergeFileStatus;
  conflicts: number;
  baseContent: string | null;
  oursContent: string | null;
  theirsContent: string | null;
  mergedContent: string | null;
  baseContentBase64: string | null;
  oursContentBase64: string | null;
  theirsContentBase64: string | null;
  mergedContentBase64: string | null;
}

export interface MergePreview {
  sourceHash: string;
  targetHash: string;
  mergeBase: string;
  fastForward: boolean;
  alreadyMerged: boolean;
  files: MergeFilePreview[];
  autoMergedCount: number;
  conflictCount: number;
}

export interface MergeResolution {
  path: string;
  choice: 'ours' | 'theirs' | 'merged';
  content: string | null;
  contentBase64: string | null;
}

export interface MergeResult {
  hash: string;
  shortHash: string;
  message: string;
  fastForward: boolean;
  alreadyMerged: boolean;
  status: StatusResult;
}

export interface FsckIssue {
  severity: 'error' | 'warning';
  message: string;
  object: string | null;
}

export interface FsckResult {
  ok: boolean;
  current_hash: string;
  current_valid: boolean;
  commit_count: number;
  object_count: number;
  reachable_object_count: number;
  missing_objects: string[];
  broken_objects: string[];
  suggested_current: string | null;
  issues: FsckIssue[];
}

export interface RepoLargeFile {
  path: string;
  size: number;
  size_display: string;
}

export interface RepoMaintenance {
  object_count: number;
  total_size: number;
  total_size_display: string;
  reachable_object_count: number;
  unreachable_object_count: number;
  unreachable_size: number;
  unreachable_size_display: string;
  largest_objects: RepoLargeFile[];
  large_workdir_files: RepoLargeFile[];
}

export interface GcResult {
  removed_count: number;
  removed_size: number;
  removed_size_display: string;
}

export interface ExampleProjectResult {
  path: string;
}

export interface OperationLogEntry {
  timestamp: number;
  action: string;
  detail: string;
  ok: boolean;
}

export interface AppSettings {
  language: string;
  theme_color: string;
  theme_mode: string;
  auto_update: boolean;
  window_width?: number | null;
  window_height?: number | null;
  window_x?: number | null;
  window_y?: number | null;
}

/**
 * Reply of the working-folder poll. The fingerprint is a 64-bit value, so it travels as
 * decimal text: a JavaScript number cannot hold all 64 bits.
 */
export type WorkdirChangedReply = [boolean, string];
