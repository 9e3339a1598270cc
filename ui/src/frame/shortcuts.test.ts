import { beforeEach, describe, expect, it } from 'vitest';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { uiStartFields, useUiStore } from '../stores/ui';
import { handleShortcut } from './shortcuts';

function press(key: string, mods: { ctrlKey?: boolean; metaKey?: boolean } = { ctrlKey: true }) {
  let prevented = false;
  const acted = handleShortcut({
    key,
    ctrlKey: mods.ctrlKey ?? false,
    metaKey: mods.metaKey ?? false,
    preventDefault: () => {
      prevented = true;
    },
  });
  return { acted, prevented };
}

describe('keyboard shortcuts', () => {
  beforeEach(() => {
    useUiStore.setState(uiStartFields);
    useRepositoryStore.setState(repositoryStartFields);
    useSettingsStore.setState({ showSettings: false });
  });

  it('Ctrl+S without a repository only prevents the page save', () => {
    expect(press('s')).toEqual({ acted: true, prevented: true });
    expect(useUiStore.getState().showSaveDialog).toBe(false);
  });

  it.each([['s'], ['S']])('Ctrl+%s with a repository opens the save dialog', (key) => {
    useRepositoryStore.setState({ repoPath: '/p' });
    press(key);
    expect(useUiStore.getState().showSaveDialog).toBe(true);
  });

  it('Ctrl+O opens the repository dialog in open mode', () => {
    useUiStore.setState({ initDialogMode: 'init' });
    press('o', { metaKey: true });
    expect(useUiStore.getState()).toMatchObject({ showInitDialog: true, initDialogMode: 'open' });
  });

  it.each([
    ['d', () => useUiStore.getState().activePanel, 'diff'],
    ['t', () => useUiStore.getState().activePanel, 'tree'],
    ['b', () => useUiStore.getState().sidebarOpen, false],
    [',', () => useSettingsStore.getState().showSettings, true],
  ])('Ctrl+%s acts', (key, read, expected) => {
    if (key === 't') {
      useUiStore.setState({ activePanel: 'diff' });
    }
    press(key);
    expect(read()).toBe(expected);
  });

  it.each([
    ['x', { ctrlKey: true }],
    ['s', {}],
    ['Enter', { ctrlKey: true }],
    ['constructor', { ctrlKey: true }],
  ])('leaves %s with %j alone', (key, mods) => {
    expect(press(key, mods)).toEqual({ acted: false, prevented: false });
  });
});
