import { useMemo, useRef, useState } from 'react';
import { useDialogFocus } from '../dialogs/useDialogFocus';
import { leftOutRows, type DiffFileResult } from '../bridge/records';
import { AnnotatedDiff } from '../diff/AnnotatedDiff';
import { BinaryDiff } from '../diff/BinaryDiff';
import { ScrollRootContext } from '../diff/RowPool';
import { LeftOutEndNote, LeftOutNote } from '../diff/LeftOutNote';
import { useTranslate } from '../i18n/useTranslate';
import { modalBody, modalLines } from './modalBody';

export interface FilePreviewModalProps {
  file: DiffFileResult | null;
  loading: boolean;
  error: string | null;
  subtitle: string;
  onClose: () => void;
}

/**
 * One file's changes above the whole page. Only the close button closes it: a stray click or
 * key must not throw away a preview the user asked for.
 */
export function FilePreviewModal(props: FilePreviewModalProps) {
  const t = useTranslate();
  const { file, loading, error } = props;
  const [changesOnly, setChangesOnly] = useState(false);
  const [scrollRoot, setScrollRoot] = useState<HTMLDivElement | null>(null);
  const body = modalBody(file, loading, error);
  const lines = useMemo(() => modalLines(file, changesOnly), [file, changesOnly]);
  const panel = useRef<HTMLDivElement>(null);
  // The focus stays inside; Escape, like a stray click, leaves the preview open.
  useDialogFocus(panel, { onEscape: () => {} });

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-[rgba(0,0,0,0.55)] p-5" data-testid="file-preview-modal">
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby="preview-title"
        tabIndex={-1}
        className="flex max-h-[86vh] w-[min(920px,calc(100vw-48px))] flex-col overflow-hidden rounded-lg border border-border bg-bg-primary shadow-2xl"
      >
        <div className="flex shrink-0 items-center gap-3 border-b border-border bg-bg-secondary px-4 py-3">
          <div className="min-w-0 flex-1">
            <h2 id="preview-title" className="m-0 truncate text-[14px] font-semibold text-text-primary" data-testid="preview-title">
              {file ? file.path : t('preview.title')}
            </h2>
            <div className="text-[11px] text-text-muted">{props.subtitle}</div>
          </div>
          <label className="flex shrink-0 cursor-pointer items-center gap-2 text-[11px] text-text-secondary">
            <input
              type="checkbox"
              data-testid="preview-changes-only"
              checked={changesOnly}
              onChange={(e) => setChangesOnly(e.target.checked)}
              className="accent-accent"
            />
            {t('preview.changesOnly')}
          </label>
          <button
            type="button"
            data-testid="preview-close"
            onClick={props.onClose}
            className="flex h-7 w-7 shrink-0 items-center justify-center rounded border-0 bg-transparent text-[18px] text-text-muted hover:bg-bg-hover hover:text-text-primary"
          >
            ×
          </button>
        </div>
        <div ref={setScrollRoot} className="min-h-0 flex-1 overflow-auto bg-bg-primary" data-testid="preview-body" data-body={body}>
          <ScrollRootContext.Provider value={scrollRoot}>
            {body === 'loading' && <div className="p-5 text-[14px] text-text-muted">{t('preview.loading')}</div>}
            {body === 'error' && (
              <div className="p-5">
                <div className="rounded border border-red/40 bg-red-dim px-3 py-2 text-[14px] text-red" data-testid="preview-error">
                  {error}
                </div>
              </div>
            )}
            {body === 'binary' && file && <BinaryDiff file={file} />}
            {body === 'annotated' && file && <LeftOutNote count={leftOutRows(file)} />}
            {body === 'annotated' && <AnnotatedDiff lines={lines} label={file?.path} />}
            {body === 'annotated' && file && <LeftOutEndNote diff={file.diff} />}
            {body === 'none' && <div className="p-5 text-[14px] text-text-muted">{t('diff.binary')}</div>}
          </ScrollRootContext.Provider>
        </div>
      </div>
    </div>
  );
}
