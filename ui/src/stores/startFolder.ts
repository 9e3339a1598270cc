import { takeStartFolder } from '../platform/startFolder';
import { useRepositoryStore } from './repository';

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
    useRepositoryStore.setState({ error: folder.error });
    return;
  }
  await useRepositoryStore.getState().openRepo(folder.path);
}
