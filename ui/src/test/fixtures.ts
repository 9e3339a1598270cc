import type { CommitGraph, CommitNode, StatusResult } from '../bridge/records';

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
