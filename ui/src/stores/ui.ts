import { create } from 'zustand';

export type ActivePanel = 'tree' | 'diff';
export type SidebarTab = 'files' | 'changes' | 'commit';
export type InitDialogMode = 'open' | 'init';

interface UiFields {
  activePanel: ActivePanel;
  selectedCommit: string | null;
  diffTargetA: string | null;
  diffTargetB: string | null;
  compareSource: string | null;
  showSaveDialog: boolean;
  pendingBacktrackHash: string | null;
  pendingMerge: { source: string; target: string } | null;
  showInitDialog: boolean;
  initDialogMode: InitDialogMode;
  showProjectSettings: boolean;
  sidebarOpen: boolean;
  activeSidebarTab: SidebarTab;
  /** Long lines of the merge dialog's panes wrap; kept while the program runs, like the sidebar. */
  mergeWrap: boolean;
}

export interface UiState extends UiFields {
  setActivePanel: (panel: ActivePanel) => void;
  setSelectedCommit: (id: string | null) => void;
  setCompareSource: (id: string | null) => void;
  openDiff: (a: string, b: string) => void;
  openSaveDialog: () => void;
  closeSaveDialog: () => void;
  requestBacktrack: (id: string) => void;
  cancelBacktrack: () => void;
  requestMerge: (source: string, target: string) => void;
  cancelMerge: () => void;
  openInitDialog: (mode?: InitDialogMode) => void;
  closeInitDialog: () => void;
  openProjectSettings: () => void;
  closeProjectSettings: () => void;
  toggleSidebar: () => void;
  focusChangesPanel: () => void;
  setActiveSidebarTab: (tab: SidebarTab) => void;
  setMergeWrap: (wrap: boolean) => void;
  resetProjectUi: () => void;
}

export const uiStartFields: UiFields = {
  activePanel: 'tree',
  selectedCommit: null,
  diffTargetA: null,
  diffTargetB: null,
  compareSource: null,
  showSaveDialog: false,
  pendingBacktrackHash: null,
  pendingMerge: null,
  showInitDialog: false,
  initDialogMode: 'open',
  showProjectSettings: false,
  sidebarOpen: true,
  activeSidebarTab: 'changes',
  mergeWrap: false,
};

export const useUiStore = create<UiState>()((set) => ({
  ...uiStartFields,
  setActivePanel: (panel) => set({ activePanel: panel }),
  setSelectedCommit: (id) => set({ selectedCommit: id, activeSidebarTab: id ? 'commit' : 'changes' }),
  setCompareSource: (id) => set({ compareSource: id }),
  openDiff: (a, b) => set({ activePanel: 'diff', diffTargetA: a, diffTargetB: b }),
  openSaveDialog: () => set({ showSaveDialog: true }),
  closeSaveDialog: () => set({ showSaveDialog: false }),
  requestBacktrack: (id) => set({ pendingBacktrackHash: id }),
  cancelBacktrack: () => set({ pendingBacktrackHash: null }),
  requestMerge: (source, target) => set({ pendingMerge: { source, target } }),
  cancelMerge: () => set({ pendingMerge: null }),
  openInitDialog: (mode) => set({ showInitDialog: true, initDialogMode: mode ?? 'open' }),
  closeInitDialog: () => set({ showInitDialog: false }),
  openProjectSettings: () => set({ showProjectSettings: true }),
  closeProjectSettings: () => set({ showProjectSettings: false }),
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
  focusChangesPanel: () => set({ selectedCommit: null, activeSidebarTab: 'changes', sidebarOpen: true }),
  setActiveSidebarTab: (tab) => set({ activeSidebarTab: tab }),
  setMergeWrap: (wrap) => set({ mergeWrap: wrap }),
  resetProjectUi: () =>
    set((s) => ({ ...uiStartFields, sidebarOpen: s.sidebarOpen, initDialogMode: s.initDialogMode, mergeWrap: s.mergeWrap })),
}));
