import { beforeEach, describe, expect, it } from 'vitest';
import { uiStartFields, useUiStore } from './ui';

const ui = () => useUiStore.getState();

describe('UiStore', () => {
  beforeEach(() => useUiStore.setState(uiStartFields));

  it('selecting a version shows its details; clearing shows the changes', () => {
    ui().setActiveSidebarTab('files');
    ui().setSelectedCommit('abc');
    expect(ui()).toMatchObject({ selectedCommit: 'abc', activeSidebarTab: 'commit' });
    ui().setActiveSidebarTab('files');
    ui().setSelectedCommit(null);
    expect(ui()).toMatchObject({ selectedCommit: null, activeSidebarTab: 'changes' });
  });

  it('opens the repository dialog in "open" mode without a mode', () => {
    ui().openInitDialog('init');
    ui().closeInitDialog();
    expect(ui().initDialogMode).toBe('init');
    ui().openInitDialog();
    expect(ui()).toMatchObject({ showInitDialog: true, initDialogMode: 'open' });
  });

  it('openDiff switches to the diff tab with both sides', () => {
    ui().openDiff('a', 'b');
    expect(ui()).toMatchObject({ activePanel: 'diff', diffTargetA: 'a', diffTargetB: 'b' });
  });

  it('focusChangesPanel clears the selection and opens the sidebar on Changes', () => {
    ui().setSelectedCommit('x');
    ui().toggleSidebar();
    ui().focusChangesPanel();
    expect(ui()).toMatchObject({ selectedCommit: null, activeSidebarTab: 'changes', sidebarOpen: true });
  });

  it('resetProjectUi keeps the sidebar state and the dialog mode only', () => {
    ui().toggleSidebar();
    ui().openInitDialog('init');
    ui().openDiff('a', 'b');
    ui().requestMerge('s', 't');
    ui().requestBacktrack('h');
    ui().setCompareSource('c');
    ui().resetProjectUi();
    expect(ui()).toMatchObject({ ...uiStartFields, sidebarOpen: false, initDialogMode: 'init' });
  });
});
