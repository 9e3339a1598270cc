import { useEffect, useMemo, useState } from 'react';
import type { ChangeKind } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { numberVersions, versionLabel } from '../versions/numbering';
import { countCommitChanges, formatCommitTime, orderCommitChanges } from './changeLists';
import { ChangeRow, type RowKind } from './ChangeRow';
import { CopyField } from './CopyField';
import { DescriptionEditor } from './DescriptionEditor';
import { FilePreviewModal } from '../preview/FilePreviewModal';
import { useFilePreview } from './useFilePreview';

const EMPTY_MESSAGE = 'lirn save';
const KIND_ROW: Record<ChangeKind, { letter: string; kind: RowKind }> = {
  Added: { letter: 'A', kind: 'added' },
  Modified: { letter: 'M', kind: 'modified' },
  Deleted: { letter: 'D', kind: 'deleted' },
};

/** The selected version: label, description, time, what it changed, and its full id. */
export function CommitInfoPanel() {
  const t = useTranslate();
  const selected = useUiStore((s) => s.selectedCommit);
  const tree = useRepositoryStore((s) => s.tree);
  const changes = useRepositoryStore((s) => s.commitChanges);
  const changesLoading = useRepositoryStore((s) => s.commitChangesLoading);
  const [advanced, setAdvanced] = useState(false);
  const preview = useFilePreview();

  useEffect(() => {
    const repo = useRepositoryStore.getState();
    if (selected) {
      void repo.loadCommitChanges(selected);
    } else {
      repo.clearCommitChanges();
    }
    setAdvanced(false);
  }, [selected]);

  const node = tree?.nodes.find((n) => n.hash === selected) ?? null;
  const numbers = useMemo(() => numberVersions(tree), [tree]);

  if (!node) {
    return (
      <div data-testid="commit-info-empty" className="py-6 text-center text-xs text-text-muted">
        {t('sidebar.noCommitSelected')}
      </div>
    );
  }

  const label = versionLabel(numbers.get(node.hash));
  const message = node.message || EMPTY_MESSAGE;
  const time = formatCommitTime(node.timestamp);
  const counts = countCommitChanges(changes);
  const rows = orderCommitChanges(changes);

  return (
    <div data-testid="commit-info" className="min-h-0 flex-1 overflow-y-auto py-2">
      <div className="flex justify-end px-3">
        <button
          type="button"
          data-testid="commit-info-close"
          title={t('sidebar.noCommitSelected')}
          className="text-xs text-text-muted hover:text-text-secondary"
          onClick={() => useUiStore.getState().setSelectedCommit(null)}
        >
          ×
        </button>
      </div>
      <CopyField testId="commit-version" label={t('sidebar.versionName')} value={label} copyValue={label} />
      <DescriptionEditor
        label={t('sidebar.commitMessage')}
        value={message}
        disabled={node.is_disabled}
        onSave={(text) => useRepositoryStore.getState().updateCommitMessage(node.hash, text)}
      />
      <CopyField testId="commit-time" label={t('sidebar.commitTime')} value={time} copyValue={time} wrapWords />
      <div data-testid="commit-summary" className="flex flex-wrap gap-2 px-3 py-2 text-[10px]">
        {node.parents.length === 0 ? (
          <span className="italic text-text-muted">{t('sidebar.initialCommit')}</span>
        ) : (
          <>
            {counts.added > 0 && (
              <span className="rounded bg-green-dim px-1.5 py-0.5 font-mono text-green">
                +{counts.added} {t('sidebar.added')}
              </span>
            )}
            {counts.modified > 0 && (
              <span className="rounded bg-amber-dim px-1.5 py-0.5 font-mono text-amber">
                ~{counts.modified} {t('sidebar.modified')}
              </span>
            )}
            {counts.deleted > 0 && (
              <span className="rounded bg-red-dim px-1.5 py-0.5 font-mono text-red">
                -{counts.deleted} {t('sidebar.deleted')}
              </span>
            )}
          </>
        )}
      </div>
      <div className="px-3 pb-0.5 pt-1 text-[10px] uppercase tracking-widest text-text-muted">
        {t('sidebar.changesInCommit')}
      </div>
      <div className="pb-1">
        {changesLoading ? (
          <div data-testid="commit-changes-loading" className="p-3 text-xs text-text-muted">
            {t('sidebar.loadingChanges')}
          </div>
        ) : changes !== null && changes.length === 0 ? (
          <div data-testid="commit-changes-none" className="p-3 text-xs text-text-muted">
            —
          </div>
        ) : (
          rows.map((c) => (
            <ChangeRow
              key={`${c.kind}:${c.path}`}
              testId="commit-change-row"
              path={c.path}
              letter={KIND_ROW[c.kind].letter}
              kind={KIND_ROW[c.kind].kind}
              tooltip={t('preview.commitOpenHint')}
              onOpen={() =>
                void preview.open(() => useRepositoryStore.getState().loadCommitFileDiff(node.hash, c.path))
              }
            />
          ))
        )}
      </div>
      <div className="px-3 pb-1 pt-2">
        <button
          type="button"
          data-testid="commit-advanced"
          className="flex w-full items-center rounded px-2 py-1.5 text-[11px] text-text-muted hover:bg-bg-hover hover:text-text-secondary"
          onClick={() => setAdvanced((v) => !v)}
        >
          <span>{t('sidebar.advancedInfo')}</span>
          <span className="ml-auto text-[10px]">{advanced ? '⌃' : '⌄'}</span>
        </button>
      </div>
      {advanced && (
        <div className="pb-2">
          <CopyField
            testId="commit-id"
            label={t('sidebar.internalId')}
            display={node.hash.slice(0, 8)}
            copyValue={node.hash}
            mono
            subtle
          />
        </div>
      )}
      {preview.shown && (
        <FilePreviewModal
          file={preview.file}
          loading={preview.loading}
          error={preview.error}
          subtitle={t('preview.commitSubtitle')}
          onClose={preview.close}
        />
      )}
    </div>
  );
}
