import type { CommitGraph, CommitNode, MergeFilePreview, MergePreview, StatusResult } from '../bridge/records';

export function node(hash: string, timestamp: number, parents: string[] = [], children: string[] = [], extra: Partial<CommitNode> = {}): CommitNode {
  return {
    hash,
    short_hash: hash.slice(0, 7),
    tree_hash: `t${hash}`,
    parents,
    timestamp,
    message: `message ${hash}`,
    children,
    is_current: false,
    is_disabled: false,
    added_count: 0,
    modified_count: 0,
    deleted_count: 0,
    change_count: 0,
    ...extra,
  };
}

export function graph(nodes: CommitNode[], current_hash = '', object_count = 0, total_size_display = '0 B'): CommitGraph {
  return { nodes, current_hash, object_count, total_size: 0, total_size_display };
}

export function status(current_hash: string, changes: Partial<Pick<StatusResult, 'new_files' | 'modified_files' | 'deleted_files'>> = {}): StatusResult {
  const s = { new_files: [], modified_files: [], deleted_files: [], ...changes };
  return {
    current_hash,
    short_current: current_hash.slice(0, 7),
    ...s,
    is_clean: s.new_files.length + s.modified_files.length + s.deleted_files.length === 0,
  };
}

/** One file of a merge preview: small text sides, no merged content, a conflict count that follows the status. */
export function mergeFile(path: string, status: MergeFilePreview['status'], sides: Partial<MergeFilePreview> = {}): MergeFilePreview {
  return {
    path,
    status,
    conflicts: status === 'Conflict' ? 1 : 0,
    baseContent: 'base\n',
    oursContent: 'ours\n',
    theirsContent: 'theirs\n',
    mergedContent: null,
    baseContentBase64: null,
    oursContentBase64: null,
    theirsContentBase64: null,
    mergedContentBase64: null,
    ...sides,
  };
}

/** A merge preview of the source `a…` into the target `b…` whose files are all conflicts. */
export function conflictsPreview(files: MergeFilePreview[], extra: Partial<MergePreview> = {}): MergePreview {
  return {
    sourceHash: 'a'.repeat(64),
    targetHash: 'b'.repeat(64),
    mergeBase: 'c'.repeat(64),
    mergeBases: ['c'.repeat(64)],
    mergeBasesOverLimit: false,
    fastForward: false,
    alreadyMerged: false,
    files,
    autoMergedCount: 0,
    conflictCount: files.length,
    ...extra,
  };
}
