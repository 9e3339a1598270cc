import { useEffect, useState } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { readRecentFolders } from '../stores/recent';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { DiffView } from '../views/DiffView';
import { VersionTreeView } from '../tree/VersionTreeView';
import { PanelTab } from './PanelTab';
import { StartScreen } from './StartScreen';

export function MainArea() {
  const t = useTranslate();
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const versionCount = useRepositoryStore((s) => (s.tree ? s.tree.nodes.length : null));
  const activePanel = useUiStore((s) => s.activePanel);
  const setActivePanel = useUiStore((s) => s.setActivePanel);
  const [recent, setRecent] = useState<string[]>([]);

  // Re-read on every change of repository, so a closed one shows at the top of the list.
  useEffect(() => {
    setRecent(readRecentFolders());
  }, [repoPath]);

  if (!repoPath) {
    return (
      <main className="min-w-0 flex-1">
        <StartScreen recent={recent} onRecentChanged={() => setRecent(readRecentFolders())} />
      </main>
    );
  }

  return (
    <main className="flex min-w-0 flex-1 flex-col">
      <div className="flex h-9 shrink-0 border-b border-border bg-bg-secondary">
        <PanelTab
          testId="tab-tree"
          label={t('tab.tree')}
          active={activePanel === 'tree'}
          onClick={() => setActivePanel('tree')}
          badge={versionCount === null ? undefined : String(versionCount)}
        />
        <PanelTab
          testId="tab-diff"
          label={t('tab.diff')}
          active={activePanel === 'diff'}
          onClick={() => setActivePanel('diff')}
        />
      </div>
      <div className="relative min-h-0 flex-1">{activePanel === 'tree' ? <VersionTreeView /> : <DiffView />}</div>
    </main>
  );
}
