import { useMemo, useState } from 'react';
import { closedPreview, createPreviewOpener, type FilePreviewState, type PreviewOpener } from './opener';

/**
 * The preview state of one opening panel. It lives and dies with that panel: when the panel
 * is removed, its modal and state go with it.
 */
export function useFilePreview(): FilePreviewState & PreviewOpener {
  const [state, setState] = useState<FilePreviewState>(closedPreview);
  const opener = useMemo(() => createPreviewOpener(setState), []);
  return { ...state, ...opener };
}
