import { ReactFlowProvider } from '@xyflow/react';
import { useEffect, useRef } from 'react';
import { BacktrackDialog } from '../dialogs/BacktrackDialog';
import { MergeDialog } from '../merge/MergeDialog';
import { ProjectSettingsDialog } from '../projectSettings/ProjectSettingsDialog';
import { RepoDialog } from '../dialogs/RepoDialog';
import { SaveDialog } from '../dialogs/SaveDialog';
import { SettingsDialog } from '../settings/SettingsDialog';
import { Sidebar } from '../sidebar/Sidebar';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { checkForUpdates } from '../stores/updater';
import { MainArea } from './MainArea';
import { handleShortcut } from './shortcuts';
import { StatusBar } from './StatusBar';
import { TitleBar } from './TitleBar';
import { Toolbar } from './Toolbar';
import { TutorialPrompt } from '../tutorial/TutorialPrompt';
import { UpdateDialog } from '../update/UpdateDialog';
import { startWorkdirPoll, type PollMemory } from './workdirPoll';

export const UPDATE_CHECKED_KEY = 'lirn-update-checked';

/** Starts the silent update check once per web-view session, once settings allow it. */
export function maybeStartSilentUpdateCheck(loaded: boolean, autoUpdate: boolean): boolean {
  if (!loaded || !autoUpdate) {
    return false;
  }
  try {
    if (window.sessionStorage.getItem(UPDATE_CHECKED_KEY) === '1') {
      return false;
    }
    window.sessionStorage.setItem(UPDATE_CHECKED_KEY, '1');
  } catch {
    // Without session storage the check still runs once for this page.
  }
  void checkForUpdates(false);
  return true;
}

export function App() {
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const loaded = useSettingsStore((s) => s.loaded);
  const autoUpdate = useSettingsStore((s) => s.autoUpdate);
  const pollMemory = useRef<PollMemory>({ fingerprint: null, running: false });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => void handleShortcut(e);
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  useEffect(() => {
    void useSettingsStore.getState().init();
  }, []);

  useEffect(() => {
    maybeStartSilentUpdateCheck(loaded, autoUpdate);
  }, [loaded, autoUpdate]);

  useEffect(() => {
    const onContextMenu = (e: Event) => e.preventDefault();
    document.addEventListener('contextmenu', onContextMenu);
    return () => document.removeEventListener('contextmenu', onContextMenu);
  }, []);

  useEffect(() => startWorkdirPoll(repoPath, pollMemory.current), [repoPath]);

  return (
    <ReactFlowProvider>
      <div className="flex h-full flex-col overflow-hidden bg-bg-primary">
        <header className="contents">
          <TitleBar />
          <Toolbar />
        </header>
        <div className="flex min-h-0 flex-1">
          <Sidebar />
          <MainArea />
        </div>
        {repoPath && <StatusBar />}
      </div>
      {/* Dialogs mount here once, in stacking order; each shows itself from its store. */}
      <SaveDialog />
      <BacktrackDialog />
      <RepoDialog />
      <SettingsDialog />
      <ProjectSettingsDialog />
      <UpdateDialog />
      <TutorialPrompt />
      <MergeDialog />
    </ReactFlowProvider>
  );
}
