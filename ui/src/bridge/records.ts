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

/** A row of a line diff that stands for one line of either or both sides. */
export interface DiffTextLine {
  tag: 'equal' | 'delete' | 'insert';
  old_lineno: number | null;
  new_lineno: number | null;
  value: string;
  /**
   * In the record of a big text, on a row whose line is too long to carry whole: `value` is
   * only the line's first part, and this is the whole line's length in bytes (ending included).
   */
  line_length?: number;
  /**
   * With `line_length`, when the part does not begin at the line's start: the byte offset in
   * the line at which `value` begins. A changed line paired with its other form is carried from
   * a little before the place where the two differ.
   */
  line_offset?: number;
}

/**
 * In the record of a big text, one row in place of a run of unchanged lines that was left
 * out: the numbers are those of the run's first line on each side.
 */
export interface DiffSkipLine {
  tag: 'skip';
  old_lineno: number;
  new_lineno: number;
  value: string;
  count: number;
}

export type DiffLine = DiffTextLine | DiffSkipLine;

export interface DiffResult {
  lines: DiffLine[];
  /** Deleted lines of the whole file, also where rows were left out. */
  old_count: number;
  /** Inserted lines of the whole file, also where rows were left out. */
  new_count: number;
  /** In the record of a big text: changed rows past the rows it carries. */
  left_out?: number;
  /**
   * In the record of a big text: the first and last old line numbers (1-based) of the deleted
   * lines not carried, or null when every one is; `left_out_new` the same for inserted lines.
   */
  left_out_old?: [number, number] | null;
  left_out_new?: [number, number] | null;
}

export interface DiffFileResult {
  path: string;
  change_type: ChangeType;
  /** In the record of a big text, only the first part of the side (whole lines up to 64 KiB). */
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
  /**
   * Byte size of each whole side, present only in the bounded records (null for a side the
   * file lacks): the record of a big text, whose contents are first parts and whose rows skip
   * unchanged runs, and the summary of a big binary file, whose base64 sides are first bytes.
   */
  old_size?: number | null;
  new_size?: number | null;
  /**
   * Present only in the summary of a big binary file: the positions, over the longer side, at
   * which the two whole sides differ. Its base64 sides then hold only their first bytes.
   */
  differing_bytes?: number;
  /**
   * With `differing_bytes`: the offset of the first position at which the two whole sides
   * differ, or null when they are equal.
   */
  first_difference?: number | null;
  /**
   * With `differing_bytes`: where in each side its carried bytes begin (the same for both
   * sides), a few rows before the first difference when that lies past the first bytes.
   */
  head_offset?: number;
}

/** Whether the record is the summary of a big binary file (sizes, count and first bytes). */
export function isBinarySummary(file: DiffFileResult): boolean {
  return file.differing_bytes !== undefined;
}

/**
 * Whether the record is the bounded one of a big text: first parts for contents, skip rows
 * for unchanged runs, and possibly changed rows left out.
 */
export function isCutRecord(file: DiffFileResult): boolean {
  return !isBinarySummary(file) && (file.old_size !== undefined || file.new_size !== undefined);
}

/** Changed rows the record does not carry. */
export function leftOutRows(file: DiffFileResult): number {
  return file.diff?.left_out ?? 0;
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
  /**
   * Whole sizes in bytes (null for an absent side), present only on a cut record: a file too
   * large to travel whole, whose text sides carry their first part and whose bytes never do.
   */
  baseSize?: number | null;
  oursSize?: number | null;
  theirsSize?: number | null;
  /**
   * Present only on a cut record of a text conflict that was merged line by line: the
   * conflicting parts of each side with a few lines around them, in file order, in place of the
   * first part (the three contents are then null).
   */
  regions?: MergeRegion[];
  /** Conflicting parts the record has no room for, all after the last of `regions`. */
  regionsLeftOut?: number;
  /** Each side's number of lines. */
  lineCounts?: { base: number; ours: number; theirs: number };
  /**
   * On a conflict that comes from one text merge (whole or cut): its conflict blocks in file
   * order. Null on any other conflict (a binary or deleted side, added on both lines, a side too
   * large to merge, bases that disagree); absent on a file that is not a conflict.
   */
  blocks?: MergeBlock[] | null;
  /** With `blocks`: changed blocks of the target (source) alone that merged without conflict. */
  cleanFromOurs?: number;
  cleanFromTheirs?: number;
  /**
   * On every conflict: the base side is a base made from several common ancestors, and it holds
   * a conflict of theirs, so it cannot be kept.
   */
  baseConflicted?: boolean;
  /**
   * On a conflict whose keeping as a file would clash with a folder of the other line: that
   * folder, the version that holds it, and the side whose choice keeps the file (every choice but
   * the other side's keeps it, so only that one merges). Null or absent otherwise.
   */
  clash?: MergeClash | null;
  /**
   * False on a conflict the preview had no room for: no contents (the contents are null and the
   * base64 keys absent), but its sizes, conflict count, blocks and their counts. False on every
   * other record too, which is then only its path, status and count: the preview loads
   * conflicts alone. `lirn_merge_file` gives any file's whole record.
   */
  loaded?: boolean;
}

export interface MergeClash {
  /** The folder's repository path, without a trailing slash. */
  folder: string;
  /** The full id of the version that holds the folder. */
  version: string;
  /** The side that keeps the file as a file. */
  choice: 'ours' | 'theirs';
}

/**
 * One side's lines of a conflict block: `line` is the 1-based number of its first line; with
 * `count` 0, the number of the line that follows the block.
 */
export interface MergeBlockSide {
  line: number;
  count: number;
}

export interface MergeBlock {
  base: MergeBlockSide;
  ours: MergeBlockSide;
  theirs: MergeBlockSide;
}

/** What replaces one conflict block: the target's lines, the source's, both (target's first) or the base's. */
export type BlockPick = 'ours' | 'theirs' | 'both' | 'base';

/** One side's lines of a conflicting part: `line` is the number of its first line in that side. */
export interface MergeRegionSide {
  /** For an empty text, the number of the line that would follow. */
  line: number;
  /** Whole lines, with their line ends. */
  text: string;
}

export interface MergeRegion {
  base: MergeRegionSide;
  ours: MergeRegionSide;
  theirs: MergeRegionSide;
  /**
   * Only on a region of blocks fetched one window at a time, for a block too large for a reply:
   * each side's text is its first part, ending at a line end where one lies in it.
   */
  cut?: boolean;
}

/** Regions of a window of one file's conflict blocks, from block `first` up to block `through`. */
export interface MergeBlocksReply {
  path: string;
  first: number;
  regions: MergeRegion[];
  /** The first block not carried: the budget, the end of the file, or the window's end. Above `first`. */
  through: number;
}

export interface MergePreview {
  sourceHash: string;
  targetHash: string;
  mergeBase: string;
  /** Every lowest common ancestor of the two versions; `mergeBase` is the first. */
  mergeBases: string[];
  /**
   * The ancestors were too many to make one base from (more than 8 at some level): the merge was
   * planned against each of them, and a file they disagree on is a conflict to decide whole,
   * even where its lines' changes would merge cleanly.
   */
  mergeBasesOverLimit: boolean;
  fastForward: boolean;
  alreadyMerged: boolean;
  files: MergeFilePreview[];
  autoMergedCount: number;
  conflictCount: number;
  /**
   * Clean records left out, last in path order first, where even their bare form would pass the
   * reply's bound; 0 when none. "Unchanged" files are never listed, so they are not counted here.
   */
  filesLeftOut?: number;
}

export interface MergeResolution {
  path: string;
  /**
   * "base" keeps the common base's stored bytes (sent for files the page holds only a part of);
   * "blocks" writes the planned merge with each conflict block replaced by its pick.
   */
  choice: 'ours' | 'theirs' | 'merged' | 'base' | 'blocks';
  content: string | null;
  contentBase64: string | null;
  /** With "blocks": one pick per conflict block, in file order. */
  picks?: readonly BlockPick[];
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
