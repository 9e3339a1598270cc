// What a panel that opens the file preview keeps: the loaded file, a loading flag, an error.
import { errorText } from '../bridge/invokeCommand';
import type { DiffFileResult } from '../bridge/records';

export interface FilePreviewState {
  file: DiffFileResult | null;
  loading: boolean;
  error: string | null;
}

export const closedPreview: FilePreviewState = { file: null, loading: false, error: null };

/** The modal exists while any of the three fields is set. */
export function isPreviewOpen(s: FilePreviewState): boolean {
  return s.file !== null || s.loading || s.error !== null;
}

export interface PreviewOpener {
  /** Shows the modal loading at once, then the file or the load's failure text. */
  open: (load: () => Promise<DiffFileResult>) => Promise<void>;
  /** Empties the state, so the modal goes. */
  close: () => void;
}

/**
 * Open and close over a state setter. A load still running when the modal is closed (or a
 * newer load begins) is dropped on arrival, so a closed modal never comes back by itself.
 */
export function createPreviewOpener(setState: (s: FilePreviewState) => void): PreviewOpener {
  let request = 0;
  return {
    open: async (load) => {
      const mine = ++request;
      setState({ file: null, loading: true, error: null });
      let next: FilePreviewState;
      try {
        next = { file: await load(), loading: false, error: null };
      } catch (e) {
        next = { file: null, loading: false, error: errorText(e) };
      }
      if (mine === request) {
        setState(next);
      }
    },
    close: () => {
      request++;
      setState(closedPreview);
    },
  };
}
