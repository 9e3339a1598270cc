// The self-update: the store the update dialog shows, and the one flow that checks, asks,
// downloads and installs, then restarts.
import { create } from 'zustand';
import { errorText } from '../bridge/invokeCommand';
import { checkUpdate, downloadAndInstall, restart } from '../platform/framework';

export type UpdatePhase = 'idle' | 'checking' | 'available' | 'downloading' | 'installing' | 'installed' | 'none' | 'error';

interface UpdaterFields {
  open: boolean;
  phase: UpdatePhase;
  currentVersion: string;
  nextVersion: string;
  downloaded: number;
  total: number | null;
  error: string;
  /** The pending answer to the install question; called at most once. */
  confirmResolver: ((yes: boolean) => void) | null;
}

export interface UpdaterState extends UpdaterFields {
  beginCheck: (interactive: boolean) => void;
  askInstall: (current: string, next: string) => Promise<boolean>;
  beginDownload: (total: number | null) => void;
  addDownloaded: (n: number) => void;
  beginInstall: () => void;
  finishInstall: () => void;
  showNone: () => void;
  showError: (text: string, show: boolean) => void;
  confirmInstall: () => void;
  cancelInstall: () => void;
  close: () => void;
}

export const updaterStartFields: UpdaterFields = {
  open: false,
  phase: 'idle',
  currentVersion: '',
  nextVersion: '',
  downloaded: 0,
  total: null,
  error: '',
  confirmResolver: null,
};

export const useUpdaterStore = create<UpdaterState>()((set, get) => {
  const answer = (yes: boolean, fields: Partial<UpdaterFields>) => {
    const resolve = get().confirmResolver;
    set({ ...fields, confirmResolver: null });
    resolve?.(yes);
  };
  return {
    ...updaterStartFields,
    beginCheck: (interactive) => set({ open: interactive, phase: 'checking', downloaded: 0, total: null, error: '' }),
    askInstall: (current, next) =>
      new Promise<boolean>((resolve) =>
        set({
          open: true,
          phase: 'available',
          currentVersion: current,
          nextVersion: next,
          downloaded: 0,
          total: null,
          error: '',
          confirmResolver: resolve,
        }),
      ),
    beginDownload: (total) => set({ open: true, phase: 'downloading', downloaded: 0, total, error: '' }),
    addDownloaded: (n) => set((s) => ({ downloaded: s.downloaded + n })),
    beginInstall: () => set({ open: true, phase: 'installing' }),
    finishInstall: () => set({ open: true, phase: 'installed' }),
    showNone: () => set({ open: true, phase: 'none', error: '' }),
    showError: (text, show) => set({ open: show, phase: 'error', error: text }),
    confirmInstall: () => answer(true, {}),
    cancelInstall: () => answer(false, { open: false, phase: 'idle' }),
    close: () => answer(false, { open: false, phase: 'idle' }),
  };
});

// One flow at a time: set before the flow first waits, cleared whatever its outcome.
let updateFlowRunning = false;

/**
 * Runs one update flow and resolves when it has ended; never rejects. A silent flow
 * (`interactive` false) shows nothing unless a newer version exists. While a flow runs, an
 * interactive call only brings up that flow's dialog.
 */
export async function checkForUpdates(interactive: boolean): Promise<void> {
  const store = useUpdaterStore.getState;
  if (updateFlowRunning) {
    if (interactive) {
      useUpdaterStore.setState({ open: true });
    }
    return;
  }
  updateFlowRunning = true;
  try {
    store().beginCheck(interactive);
    const update = await checkUpdate();
    if (!update) {
      if (interactive || store().open) {
        store().showNone();
      }
      return;
    }
    if (!(await store().askInstall(update.currentVersion, update.version))) {
      return;
    }
    store().beginDownload(null);
    await downloadAndInstall(update.rid, (e) => {
      if (e.event === 'Started') {
        store().beginDownload(e.data.contentLength ?? null);
      } else if (e.event === 'Progress') {
        store().addDownloaded(e.data.chunkLength);
      } else if (e.event === 'Finished') {
        store().beginInstall();
      }
    });
    store().finishInstall();
    await restart();
  } catch (e) {
    // A silent check that fails before anything was shown stays hidden.
    store().showError(errorText(e), interactive || store().open);
  } finally {
    updateFlowRunning = false;
  }
}
