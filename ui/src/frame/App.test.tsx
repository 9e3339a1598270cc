import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { uiStartFields, useUiStore } from '../stores/ui';
import { installFakePlatform } from '../test/fakePlatform';
import { graph, status } from '../test/fixtures';
import { render, settle, type Rendered } from '../test/render';
import { App } from './App';

let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  localStorage.clear();
  sessionStorage.setItem('lirn-update-checked', '1');
  localStorage.setItem('lirn-tutorial-prompt-seen', '1');
  useUiStore.setState(uiStartFields);
  // No repository: the start screen needs no canvas, and the dialogs show all the same.
  useRepositoryStore.setState(repositoryStartFields);
  installFakePlatform({
    get_settings: () => ({ language: 'en-US', theme_color: 'purple', theme_mode: 'dark', auto_update: false }),
    lirn_status: () => status('a'.repeat(64)),
    lirn_tree: () => graph([]),
    lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }),
    lirn_workdir_changed: () => [false, 1],
  });
  view = await render(<App />);
});

afterEach(async () => {
  await view.unmount();
});

describe('App', () => {
  // A later dialog lies above an earlier one when several are shown at once.
  it('mounts the dialogs in their stacking order', async () => {
    await settle(() => {
      // A dirty folder makes the backtrack request ask first.
      useRepositoryStore.setState({ status: status('a'.repeat(64), { new_files: ['n.txt'] }) });
      useUiStore.setState({
        showSaveDialog: true,
        pendingBacktrackHash: 'b'.repeat(64),
        showInitDialog: true,
        showProjectSettings: true,
        pendingMerge: { source: 'c'.repeat(64), target: 'd'.repeat(64) },
      });
      useSettingsStore.getState().openSettings();
    });
    const order = ['save-dialog', 'backtrack-dialog', 'repo-dialog', 'settings-dialog', 'project-settings-dialog', 'merge-dialog'];
    const shown = Array.from(document.querySelectorAll<HTMLElement>('[data-testid]'))
      .map((el) => el.dataset.testid ?? '')
      .filter((id) => order.includes(id));
    expect(shown).toEqual(order);
  });
});
