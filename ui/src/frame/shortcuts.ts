import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';

type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'preventDefault'>;

const actions: Record<string, () => void> = {
  s: () => {
    if (useRepositoryStore.getState().repoPath) {
      useUiStore.getState().openSaveDialog();
    }
  },
  o: () => useUiStore.getState().openInitDialog(),
  d: () => useUiStore.getState().setActivePanel('diff'),
  t: () => useUiStore.getState().setActivePanel('tree'),
  b: () => useUiStore.getState().toggleSidebar(),
  ',': () => useSettingsStore.getState().openSettings(),
};

/**
 * Handles one key press: with Ctrl or Meta held, a known key has the web view's own action
 * prevented and then runs its page action, wherever the focus is. Returns whether it acted.
 */
export function handleShortcut(event: KeyPress): boolean {
  if (!event.ctrlKey && !event.metaKey) {
    return false;
  }
  const key = event.key.toLowerCase();
  const action = Object.hasOwn(actions, key) ? actions[key] : undefined;
  if (!action) {
    return false;
  }
  event.preventDefault();
  action();
  return true;
}
