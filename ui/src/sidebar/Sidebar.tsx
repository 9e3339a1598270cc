import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { ChangesPanel } from './ChangesPanel';
import { CommitInfoPanel } from './CommitInfoPanel';
import { FilesPanel } from './FilesPanel';
import { SidebarTab } from './SidebarTab';

/** The left column: three tabs over one panel, or a narrow strip that opens it again. */
export function Sidebar() {
  const t = useTranslate();
  const open = useUiStore((s) => s.sidebarOpen);
  const tab = useUiStore((s) => s.activeSidebarTab);
  const noSelection = useUiStore((s) => s.selectedCommit === null);
  const status = useRepositoryStore((s) => s.status);
  const { setActiveSidebarTab, toggleSidebar } = useUiStore.getState();

  if (!open) {
    return (
      <aside className="flex shrink-0">
      <button
        type="button"
        data-testid="sidebar-expand"
        className="h-full w-8 shrink-0 border-r border-border bg-bg-secondary text-text-muted hover:text-text-secondary"
        onClick={toggleSidebar}
      >
        ›
      </button>
      </aside>
    );
  }

  const count = changeCount(status);
  return (
    <aside
      data-testid="sidebar"
      className="flex h-full w-56 shrink-0 flex-col overflow-hidden border-r border-border bg-bg-secondary"
    >
      <div className="flex h-9 shrink-0 border-b border-border">
        <SidebarTab
          testId="sidebar-tab-files"
          label={t('sidebar.projectFiles')}
          icon="files"
          tipAlign="start"
          active={tab === 'files'}
          onClick={() => setActiveSidebarTab('files')}
        />
        <SidebarTab
          testId="sidebar-tab-changes"
          label={t('sidebar.changes')}
          icon="changes"
          active={tab === 'changes'}
          badge={count > 0 ? String(count) : undefined}
          onClick={() => setActiveSidebarTab('changes')}
        />
        <SidebarTab
          testId="sidebar-tab-commit"
          label={t('sidebar.commitInfo')}
          icon="commit"
          active={tab === 'commit'}
          muted={noSelection}
          onClick={() => setActiveSidebarTab('commit')}
        />
        <button
          type="button"
          data-testid="sidebar-collapse"
          title={t('sidebar.collapse')}
          className="h-full w-7 shrink-0 text-text-muted hover:text-text-secondary focus-visible:outline-offset-[-2px]"
          onClick={toggleSidebar}
        >
          ‹
        </button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col">
        {tab === 'changes' ? <ChangesPanel status={status} /> : tab === 'commit' ? <CommitInfoPanel /> : <FilesPanel />}
      </div>
    </aside>
  );
}
