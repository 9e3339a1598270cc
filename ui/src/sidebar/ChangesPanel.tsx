import { useMemo, useRef, useState } from 'react';
import type { StatusResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { changeRows, type ChangeMark } from '../versions/changes';
import { ChangeRow, type RowKind } from './ChangeRow';
import { FilePreviewModal } from '../preview/FilePreviewModal';
import { useFilePreview } from './useFilePreview';
import { useRowWindow } from '../views/windowedRows';

const MARK_KIND: Record<ChangeMark, RowKind> = { N: 'new', M: 'modified', D: 'deleted' };
// A change row: a 16 px line with 4 px above and below; the list starts 4 px into its box.
const ROW_HEIGHT = 24;
const LIST_TOP = 4;

/** The unsaved changes of the working folder, a preview of each, and the way to save them. */
export function ChangesPanel({ status }: { status: StatusResult | null }) {
  const t = useTranslate();
  const [scanning, setScanning] = useState(false);
  const preview = useFilePreview();
  const box = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => (status && !status.is_clean ? changeRows(status) : []), [status]);
  // Only the rows in view are drawn: a folder can hold tens of thousands of changed files.
  const shown = useRowWindow(box, rows.length, ROW_HEIGHT, LIST_TOP, 800);

  const scan = async () => {
    setScanning(true);
    try {
      await useRepositoryStore.getState().refreshStatus();
    } finally {
      setScanning(false);
    }
  };

  const saveDisabled = status !== null && status.is_clean;
  return (
    <div data-testid="changes-panel" className="flex min-h-0 flex-1 flex-col">
      <div ref={box} className="min-h-0 flex-1 overflow-y-auto py-1">
        {status === null ? (
          <div className="py-6 text-center text-xs text-text-muted">
            <div data-testid="changes-unknown">{t('sidebar.statusUnknown')}</div>
            <button
              type="button"
              data-testid="changes-scan"
              disabled={scanning}
              className="mt-3 rounded border border-border px-3 py-1 text-text-secondary hover:border-border-light hover:text-text-primary disabled:opacity-50"
              onClick={() => void scan()}
            >
              {scanning ? t('sidebar.scanningChanges') : t('sidebar.scanChanges')}
            </button>
          </div>
        ) : status.is_clean ? (
          <div data-testid="changes-none" className="py-6 text-center text-xs text-text-muted">
            {t('sidebar.noChanges')}
          </div>
        ) : (
          <>
            <div style={{ height: shown.first * ROW_HEIGHT }} />
            {rows.slice(shown.first, shown.last).map((row) => (
              <ChangeRow
                key={`${row.mark}:${row.path}`}
                testId="change-row"
                path={row.path}
                letter={row.mark}
                kind={MARK_KIND[row.mark]}
                tooltip={t('preview.openHint')}
                onOpen={() => void preview.open(() => useRepositoryStore.getState().loadWorkingFileDiff(row.path))}
              />
            ))}
            <div style={{ height: (rows.length - shown.last) * ROW_HEIGHT }} />
          </>
        )}
      </div>
      <div className="shrink-0 border-t border-border bg-bg-secondary p-3">
        <button
          type="button"
          data-testid="changes-save"
          disabled={saveDisabled}
          className={
            saveDisabled
              ? 'w-full cursor-not-allowed rounded border border-border bg-bg-tertiary py-2 text-xs text-text-muted'
              : 'w-full rounded bg-accent py-2 text-xs text-on-accent hover:opacity-80'
          }
          onClick={() => useUiStore.getState().openSaveDialog()}
        >
          {t('toolbar.save')}
        </button>
      </div>
      {preview.shown && (
        <FilePreviewModal
          file={preview.file}
          loading={preview.loading}
          error={preview.error}
          subtitle={t('preview.subtitle')}
          onClose={preview.close}
        />
      )}
    </div>
  );
}
