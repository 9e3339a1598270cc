import { create } from 'zustand';
import { takeStartFolder } from '../platform/startFolder';
import { useRepositoryStore } from './repository';

interface StartFolderState {
  /** Why the folder the program was started with could not be opened; shown on the start screen. */
  error: string | null;
  clearError: () => void;
}

export const useStartFolderStore = create<StartFolderState>((set) => ({
  error: null,
  clearError: () => set({ error: null }),
}));

// Once a repository is open the reason is old news.
useRepositoryStore.subscribe((s) => {
  if (s.repoPath && useStartFolderStore.getState().error !== null) {
    useStartFolderStore.setState({ error: null });
  }
});

/**
 * Opens the folder the program was started with as Open Folder does (it joins the recent list);
 * a path that is not a folder leaves the start screen up with the reason, and touches nothing.
 */
export async function openStartFolder(): Promise<void> {
  const folder = takeStartFolder();
  if (!folder) {
    return;
  }
  if (folder.error !== null) {
    useStartFolderStore.setState({ error: folder.error });
    return;
  }
  await useRepositoryStore.getState().openRepo(folder.path);
}
