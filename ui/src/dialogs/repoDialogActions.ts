import { errorText, invokeCommand } from '../bridge/invokeCommand';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore, type InitDialogMode } from '../stores/ui';

/** A submit needs a folder text that is not blank after trimming. */
export function canSubmitFolder(path: string): boolean {
  return path.trim() !== '';
}

/**
 * Opens or initialises the folder as typed (the store normalises it). Resolves with the
 * failure's text, or the empty text on success; opening never fails here.
 */
export async function submitRepoFolder(mode: InitDialogMode, path: string, rules: string): Promise<string> {
  const repo = useRepositoryStore.getState();
  if (mode === 'open') {
    await repo.openRepo(path);
    return '';
  }
  try {
    await repo.initRepo(path, rules);
    return '';
  } catch (e) {
    return errorText(e);
  }
}

/**
 * Rebuilds the example project, opens it and shows it from a clean interface: version tree,
 * changes tab, nothing selected. Resolves with the failure's text, or the empty text.
 */
export async function openExampleProject(): Promise<string> {
  let path: string;
  try {
    path = (await invokeCommand('lirn_create_example_project')).path;
  } catch (e) {
    return errorText(e);
  }
  await useRepositoryStore.getState().openRepo(path);
  const ui = useUiStore.getState();
  ui.setActivePanel('tree');
  ui.setActiveSidebarTab('changes');
  ui.setCompareSource(null);
  ui.setSelectedCommit(null);
  return '';
}
