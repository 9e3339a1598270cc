// The self-update flow (check, offer, download with progress, install, restart) lives here.
// Until its dialog exists, a check only asks the framework and keeps the answer, showing
// nothing; an interactive check starts the same request.
import { create } from 'zustand';
import { checkUpdate, type UpdateDescription } from '../platform/framework';

interface UpdaterState {
  checking: boolean;
  available: UpdateDescription | null;
  lastError: string | null;
}

export const useUpdaterStore = create<UpdaterState>()(() => ({
  checking: false,
  available: null,
  lastError: null,
}));

/** Starts an update check unless one is running. Never rejects. */
export async function checkForUpdates(_interactive: boolean): Promise<void> {
  if (useUpdaterStore.getState().checking) {
    return;
  }
  useUpdaterStore.setState({ checking: true, lastError: null });
  try {
    const available = await checkUpdate();
    useUpdaterStore.setState({ available });
  } catch (e) {
    useUpdaterStore.setState({ lastError: typeof e === 'string' ? e : String(e) });
  } finally {
    useUpdaterStore.setState({ checking: false });
  }
}
