import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { changeCount } from '../versions/changes';
import { numberVersions, versionLabel } from '../versions/numbering';
import type { CommitGraph, StatusResult } from '../bridge/records';

/** The current id: the status's when known, else the graph's, else none. */
export function currentVersionId(status: StatusResult | null, tree: CommitGraph | null): string | null {
  if (status && status.current_hash) {
    return status.current_hash;
  }
  if (tree && tree.current_hash) {
    return tree.current_hash;
  }
  return null;
}

export function StatusBar() {
  const t = useTranslate();
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const status = useRepositoryStore((s) => s.status);
  const tree = useRepositoryStore((s) => s.tree);
  const stats = useRepositoryStore((s) => s.stats);
  const error = useRepositoryStore((s) => s.error);
  const lastBacktrack = useRepositoryStore((s) => s.lastBacktrack);
  const clearError = useRepositoryStore((s) => s.clearError);
  const undoBacktrack = useRepositoryStore((s) => s.undoBacktrack);

  const currentId = currentVersionId(status, tree);
  const versionText = currentId
    ? t('status.currentVersion', { version: versionLabel(numberVersions(tree).get(currentId)) })
    : t('status.noCommits');

  return (
    <footer
      data-testid="status-bar"
      className="flex h-7 shrink-0 items-center gap-4 border-t border-border bg-bg-secondary px-3 font-mono text-[11px] text-text-muted"
    >
      {error !== null ? (
        <div
          data-testid="status-error"
          onClick={clearError}
          className="min-w-0 flex-1 cursor-pointer truncate text-red"
        >
          {error}
        </div>
      ) : (
        <>
          <span data-testid="status-version" className="shrink-0">{versionText}</span>
          {tree && (
            <span data-testid="status-stats" className="shrink-0">
              {t('status.stats', {
                commits: tree.nodes.length,
                objects: stats ? stats.object_count : tree.object_count,
                size: stats ? stats.total_size_display : tree.total_size_display,
              })}
            </span>
          )}
          {status && !status.is_clean && (
            <span data-testid="status-changes" className="shrink-0 text-amber">
              {t('status.changes', { n: changeCount(status) })}
            </span>
          )}
          {status && status.is_clean && (
            <span data-testid="status-clean" className="shrink-0 text-green">
              {t('status.clean')}
            </span>
          )}
          {lastBacktrack && (
            <button
              type="button"
              data-testid="undo-backtrack"
              // A failed undo leaves the offer in place and shows nothing.
              onClick={() => void undoBacktrack().catch(() => {})}
              className="shrink-0 rounded border border-accent/30 bg-transparent px-2 py-0.5 font-mono text-[11px] text-accent"
            >
              {t('status.undoBacktrack')}
            </button>
          )}
        </>
      )}
      <div className="flex-1" />
      <span data-testid="status-path" className="max-w-[256px] shrink-0 truncate">{repoPath}</span>
    </footer>
  );
}
