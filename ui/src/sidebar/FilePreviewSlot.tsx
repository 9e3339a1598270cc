import type { DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';

export interface FilePreviewProps {
  file: DiffFileResult | null;
  loading: boolean;
  error: string | null;
  subtitle: string;
  onClose: () => void;
}

/**
 * Where the panels show one file's change. It takes the props of the full file preview
 * modal and, until the diff drawing is in place, shows the file's path, the load state and
 * a failure's text.
 */
export function FilePreviewSlot({ file, loading, error, subtitle, onClose }: FilePreviewProps) {
  const t = useTranslate();
  return (
    <div data-testid="file-preview" className="fixed inset-0 z-50 flex items-center justify-center bg-black/[0.55] p-5">
      <div className="flex max-h-[86vh] w-[min(920px,calc(100vw-48px))] flex-col overflow-hidden rounded-lg border border-border bg-bg-primary shadow-2xl">
        <div className="flex items-center gap-3 border-b border-border bg-bg-secondary px-4 py-3">
          <div className="min-w-0 flex-1">
            <div data-testid="file-preview-title" className="truncate text-sm font-semibold text-text-primary">
              {file ? file.path : t('preview.title')}
            </div>
            <div className="text-[11px] text-text-muted">{subtitle}</div>
          </div>
          <button
            type="button"
            data-testid="file-preview-close"
            className="h-7 w-7 rounded text-text-muted hover:bg-bg-hover hover:text-text-primary"
            onClick={onClose}
          >
            ×
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-auto">
          {loading ? (
            <div className="p-5 text-sm text-text-muted">{t('preview.loading')}</div>
          ) : error !== null ? (
            <div className="p-5">
              <div data-testid="file-preview-error" className="rounded border border-red/40 bg-red-dim px-3 py-2 text-sm text-red">
                {error}
              </div>
            </div>
          ) : file ? (
            <pre className="select-text whitespace-pre-wrap break-all p-5 font-mono text-xs text-text-secondary">
              {file.new_content ?? file.old_content ?? ''}
            </pre>
          ) : null}
        </div>
      </div>
    </div>
  );
}
