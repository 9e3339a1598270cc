import { useCallback, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import type { DiffFileResult } from '../bridge/records';

export interface FilePreviewState {
  file: DiffFileResult | null;
  loading: boolean;
  error: string | null;
}

/**
 * The preview one panel keeps: a file's change, the load in progress, or the load's failure.
 * A reply that arrives after the preview was closed or replaced is dropped, so a closed
 * modal never opens again by itself.
 */
export function useFilePreview() {
  const [state, setState] = useState<FilePreviewState>({ file: null, loading: false, error: null });
  const serial = useRef(0);

  const open = useCallback(async (load: () => Promise<DiffFileResult>) => {
    const mine = ++serial.current;
    setState({ file: null, loading: true, error: null });
    try {
      const file = await load();
      if (mine === serial.current) {
        setState({ file, loading: false, error: null });
      }
    } catch (e) {
      if (mine === serial.current) {
        setState({ file: null, loading: false, error: errorText(e) });
      }
    }
  }, []);

  const close = useCallback(() => {
    serial.current++;
    setState({ file: null, loading: false, error: null });
  }, []);

  const shown = state.file !== null || state.loading || state.error !== null;
  return { ...state, shown, open, close };
}
