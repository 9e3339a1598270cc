import { useEffect, useRef, useState } from 'react';
import type { DirectoryEntry } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { FileTree } from './FileTree';
import { editIgnoreText, ignoreRuleFor } from './ignoreRules';

interface EntryMenu {
  path: string;
  isFolder: boolean;
  x: number;
  y: number;
}

/**
 * Adds the entry's rule to the ignore file, or removes its own rules, then lists the tree
 * afresh. Any failure stops it where it happened; the caller keeps its menu open then.
 */
export async function toggleIgnoreRule(path: string, isFolder: boolean): Promise<void> {
  const repo = useRepositoryStore.getState();
  // The view the menu was offered in decides the edit, not the view when the text arrives.
  const edit = repo.showAllFiles ? 'remove' : 'add';
  if (edit === 'add' && ignoreRuleFor(path, isFolder) === null) {
    return;
  }
  const text = await repo.loadIgnoreRules();
  const next = editIgnoreText(text, path, isFolder, edit);
  if (next === null) {
    return;
  }
  await repo.saveIgnoreRules(next);
  useRepositoryStore.getState().clearFileTree();
  void useRepositoryStore.getState().loadDir('');
}

const FOOTER_BUTTON =
  'flex h-8 w-8 shrink-0 items-center justify-center rounded border border-border text-text-muted hover:border-border-light hover:text-text-secondary';
const LINE = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.8, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

/** The working folder as a tree listed one folder at a time, with ignore-rule edits. */
export function FilesPanel() {
  const t = useTranslate();
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const root = useRepositoryStore((s) => s.fileTree['']);
  const showAll = useRepositoryStore((s) => s.showAllFiles);
  const [highlighted, setHighlighted] = useState<string | null>(null);
  const [menu, setMenu] = useState<EntryMenu | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (repoPath) {
      void useRepositoryStore.getState().loadDir('');
    }
  }, [repoPath]);

  const openMenu = (entry: DirectoryEntry, x: number, y: number) => {
    setHighlighted(entry.path);
    setMenu({ path: entry.path, isFolder: entry.is_dir, x, y });
  };

  const runToggle = async (m: EntryMenu) => {
    try {
      await toggleIgnoreRule(m.path, m.isFolder);
    } catch {
      // The menu stays open with the entry highlighted; another click tries again.
      return;
    }
    if (alive.current) {
      setMenu(null);
      setHighlighted(null);
    }
  };

  const entries = root?.children ?? [];
  return (
    <div data-testid="files-panel" className="flex min-h-0 flex-1 flex-col" onClick={() => setMenu(null)}>
      <div className="min-h-0 flex-1 overflow-y-auto">
        {root?.loading && entries.length === 0 ? (
          <div data-testid="files-loading" className="py-6 text-center text-xs text-text-muted">
            {t('sidebar.filesLoading')}
          </div>
        ) : entries.length === 0 ? (
          <div data-testid="files-none" className="py-6 text-center text-xs text-text-muted">
            {t('sidebar.noFiles')}
          </div>
        ) : (
          <FileTree entries={entries} highlighted={highlighted} onEntryMenu={openMenu} tagText={t('sidebar.ignored')} />
        )}
      </div>
      {menu && (
        <div
          data-testid="entry-menu"
          className="fixed z-50 min-w-[160px] rounded border border-border bg-bg-secondary py-1 shadow-xl"
          style={{ left: menu.x, top: menu.y }}
          onClick={(e) => e.stopPropagation()}
        >
          <button
            type="button"
            data-testid="entry-menu-toggle"
            // A name that no rule can express exactly (one holding a line end) is never added.
            disabled={!showAll && ignoreRuleFor(menu.path, menu.isFolder) === null}
            className="w-full px-3 py-1.5 text-left text-xs text-text-secondary enabled:hover:bg-bg-hover enabled:hover:text-text-primary disabled:cursor-default disabled:opacity-40"
            onClick={() => void runToggle(menu)}
          >
            {showAll ? t('sidebar.removeFromIgnore') : t('sidebar.addToIgnore')}
          </button>
          <div className="max-w-[224px] truncate whitespace-nowrap px-3 pb-1 font-mono text-[10px] text-text-muted">
            {menu.path}
          </div>
        </div>
      )}
      <div className="flex shrink-0 items-center border-t border-border bg-bg-secondary p-3">
        <span data-testid="files-mode" className="min-w-0 truncate text-[10px] text-text-muted">
          {showAll ? t('sidebar.allFiles') : t('sidebar.projectFiles')}
        </span>
        <span className="flex-1" />
        <button
          type="button"
          data-testid="files-refresh"
          title={t('sidebar.refreshFiles')}
          aria-label={t('sidebar.refreshFiles')}
          className={FOOTER_BUTTON}
          onClick={() => {
            const repo = useRepositoryStore.getState();
            repo.clearFileTree();
            void repo.loadDir('');
          }}
        >
          <svg width={15} height={15} viewBox="0 0 24 24" aria-hidden="true" {...LINE}>
            <path d="M20 11a8 8 0 0 0-14.5-4.5L4 8M4 4v4h4M4 13a8 8 0 0 0 14.5 4.5L20 16M20 20v-4h-4" />
          </svg>
        </button>
        <button
          type="button"
          data-testid="files-mode-toggle"
          title={showAll ? t('sidebar.showProjectFiles') : t('sidebar.showAllFiles')}
          aria-label={showAll ? t('sidebar.showProjectFiles') : t('sidebar.showAllFiles')}
          className={`ml-2 ${FOOTER_BUTTON}`}
          onClick={() => useRepositoryStore.getState().toggleShowAllFiles()}
        >
          <svg width={15} height={15} viewBox="0 0 24 24" aria-hidden="true" {...LINE}>
            <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
            <circle cx={12} cy={12} r={3} />
            {showAll && <path d="M4 4l16 16" />}
          </svg>
        </button>
      </div>
    </div>
  );
}
