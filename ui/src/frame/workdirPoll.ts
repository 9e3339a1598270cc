import { invokeCommand } from '../bridge/invokeCommand';
import { useRepositoryStore } from '../stores/repository';

export const POLL_INTERVAL_MS = 2000;

/** What the poll keeps between setups: the last fingerprint (decimal text) and the busy flag. */
export interface PollMemory {
  fingerprint: string | null;
  running: boolean;
}

export interface PollDeps {
  ask: (path: string, lastFingerprint: string | null) => Promise<[boolean, string]>;
  refresh: () => Promise<void>;
}

export const defaultPollDeps: PollDeps = {
  ask: (path, lastFingerprint) => invokeCommand('lirn_workdir_changed', { path, lastFingerprint }),
  refresh: async () => {
    const repo = useRepositoryStore.getState();
    await Promise.all([repo.refreshStatus(), repo.refreshTree()]);
  },
};

/**
 * Starts the working-folder poll for `path` and returns its stop function. With an empty
 * path it only forgets the fingerprint. A tick that finds the previous call (or the
 * refreshes it started) still running is dropped, not queued. The fingerprint is kept as
 * the decimal text the backend sent, so all 64 bits go back unchanged.
 */
export function startWorkdirPoll(path: string, memory: PollMemory, deps: PollDeps = defaultPollDeps): () => void {
  if (!path) {
    memory.fingerprint = null;
    memory.running = false;
    return () => {};
  }
  let stopped = false;
  const tick = async () => {
    if (stopped || memory.running) {
      return;
    }
    memory.running = true;
    try {
      const [changed, fingerprint] = await deps.ask(path, memory.fingerprint);
      // A reply for a folder that is no longer polled says nothing about the current one.
      if (!stopped) {
        memory.fingerprint = fingerprint;
        if (changed) {
          await deps.refresh();
        }
      }
    } catch {
      // A failed poll is silent; the next tick tries again with the same fingerprint.
    } finally {
      memory.running = false;
    }
  };
  const timer = setInterval(() => void tick(), POLL_INTERVAL_MS);
  return () => {
    stopped = true;
    clearInterval(timer);
  };
}
