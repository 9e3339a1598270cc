import { memo, useEffect, useMemo } from 'react';
import { isLoadedRecord, leftOutRows, type ChangeType, type DiffFileResult } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { AnnotatedDiff } from './AnnotatedDiff';
import { BinaryDiff } from './BinaryDiff';
import { ChangeCounts, ChangeRatioBar } from './ChangeCounts';
import { cardBody, fileTotals, isEmptyAddedOrDeleted, splitPath, type DiffMode, type PreviewSide } from './fileList';
import { FilePreview } from './FilePreview';
import { LeftOutEndNote, LeftOutNote } from './LeftOutNote';
import { LineDiff } from './LineDiff';

const BADGES: Record<ChangeType, { letter: string; tone: string; key: 'change.new' | 'change.modified' | 'change.deleted' }> = {
  New: { letter: 'N', tone: 'bg-green-dim text-green', key: 'change.new' },
  Modified: { letter: 'M', tone: 'bg-amber-dim text-amber', key: 'change.modified' },
  Deleted: { letter: 'D', tone: 'bg-red-dim text-red', key: 'change.deleted' },
};

function EmptyFileNotice({ added }: { added: boolean }) {
  const t = useTranslate();
  // The dim token (15 %) at 50 %, from the channel twin: Chromium 102 has no color-mix().
  const tone = added ? 'border-green/30 bg-green/[0.075] text-green' : 'border-red/30 bg-red/[0.075] text-red';
  return (
    <div className="p-4">
      <div className={`rounded border px-3 py-2 text-[12px] ${tone}`} data-testid="empty-file-notice">
        {t(added ? 'diff.emptyFileAdded' : 'diff.emptyFileDeleted')}
      </div>
    </div>
  );
}

export interface DiffFileCardProps {
  file: DiffFileResult;
  expanded: boolean;
  onToggle: (path: string) => void;
  mode: DiffMode;
  side: PreviewSide;
  labelA: string;
  labelB: string;
}

function CardBody({ file, mode, side, labelA, labelB }: Omit<DiffFileCardProps, 'expanded' | 'onToggle'>) {
  switch (cardBody(file, mode)) {
    case 'emptyNotice':
      return <EmptyFileNotice added={file.change_type === 'New'} />;
    case 'binary':
      return <BinaryDiff file={file} />;
    case 'annotated':
      return (
        <>
          <LeftOutNote count={leftOutRows(file)} />
          <AnnotatedDiff lines={file.diff?.lines ?? []} cut={leftOutRows(file) > 0} label={file.path} />
          <LeftOutEndNote diff={file.diff} />
        </>
      );
    case 'lines':
      return (
        <>
          <LeftOutNote count={leftOutRows(file)} />
          <LineDiff lines={file.diff?.lines ?? []} cut={leftOutRows(file) > 0} label={file.path} />
          <LeftOutEndNote diff={file.diff} />
        </>
      );
    case 'preview':
      return <FilePreview file={file} side={side} version={side === 'from' ? labelA : labelB} />;
  }
}

/** The body of an expanded card whose contents are still to come, or could not be had. */
function WaitingBody({ path }: { path: string }) {
  const t = useTranslate();
  const failure = useRepositoryStore((s) => {
    const load = s.diffFiles[path];
    return load?.state === 'failed' ? load.error : null;
  });
  if (failure !== null) {
    return (
      <div className="p-4">
        <div className="select-text rounded border border-red/30 bg-red-dim px-3 py-2 text-[12px] text-red" data-testid="diff-card-error">
          {failure}
        </div>
      </div>
    );
  }
  return (
    <div className="px-4 py-3 text-[12px] text-text-muted" data-testid="diff-card-loading">
      {t('diff.fileLoading')}
    </div>
  );
}

/**
 * One changed file: a header that toggles it, and its body while expanded. A file whose
 * contents the comparison left out asks for them while its card is drawn expanded.
 */
export const DiffFileCard = memo(function DiffFileCard(props: DiffFileCardProps) {
  const t = useTranslate();
  const { file, expanded } = props;
  const loaded = isLoadedRecord(file);
  const totals = useMemo(() => fileTotals(file), [file]);

  useEffect(() => {
    if (loaded || !expanded) {
      return;
    }
    const store = useRepositoryStore.getState();
    store.loadDiffFile(file.path);
    // A card scrolled away or closed before its turn withdraws; one already asked for stays.
    return () => store.cancelDiffFile(file.path);
  }, [loaded, expanded, file]);

  const { folders, name } = splitPath(file.path);
  const badge = BADGES[file.change_type] ?? BADGES.Modified;
  const empty = isEmptyAddedOrDeleted(file);
  return (
    <div className="overflow-hidden rounded-lg border border-border bg-bg-secondary" data-testid="diff-file-card" data-path={file.path}>
      <button
        type="button"
        data-testid="diff-card-header"
        aria-expanded={expanded}
        onClick={() => props.onToggle(file.path)}
        className="flex w-full items-center gap-3 border-0 bg-transparent px-3 py-2 text-left hover:bg-bg-hover"
      >
        <span className="flex h-5 w-5 shrink-0 items-center justify-center text-text-muted">{expanded ? '⌄' : '›'}</span>
        <span
          className={`shrink-0 rounded px-1.5 py-0.5 text-[10px] font-bold ${badge.tone}`}
          title={t(badge.key)}
          aria-label={t(badge.key)}
        >
          {badge.letter}
        </span>
        <span className="min-w-0 flex-1">
          {folders !== '' && <span className="block truncate text-[10px] text-text-muted">{folders}</span>}
          <span className="block truncate text-[12px] font-medium text-text-primary">{name}</span>
        </span>
        {!loaded ? (
          <span className="shrink-0 text-[11px] text-text-muted" data-testid="diff-card-not-loaded">
            {t('diff.notLoaded')}
          </span>
        ) : empty ? (
          <span className="shrink-0 text-[11px] text-text-muted">
            {t(file.change_type === 'New' ? 'diff.emptyFileAdded' : 'diff.emptyFileDeleted')}
          </span>
        ) : (
          <ChangeCounts totals={totals} />
        )}
        <ChangeRatioBar totals={totals} width="card" />
      </button>
      {expanded && (
        <div className="border-t border-border bg-bg-primary" data-testid="diff-card-body">
          {loaded ? (
            <CardBody file={file} mode={props.mode} side={props.side} labelA={props.labelA} labelB={props.labelB} />
          ) : (
            <WaitingBody path={file.path} />
          )}
        </div>
      )}
    </div>
  );
});
