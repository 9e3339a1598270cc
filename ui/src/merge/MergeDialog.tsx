import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import type { MergePreview, MergeResolution } from '../bridge/records';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { ConflictCard } from './ConflictCard';
import { conflictFiles, executeArgs, executeDisabled, footerStatus, mergeCase, type Resolutions } from './mergeLogic';

function Notice(props: { title: string; body: string; testId: string }) {
  return (
    <div data-testid={props.testId} className="rounded border border-border bg-bg-secondary px-3 py-2">
      <div className="text-sm font-medium text-text-primary">{props.title}</div>
      <div className="mt-1 text-xs text-text-muted">{props.body}</div>
    </div>
  );
}

/** Merges the compare source into the chosen version; shows itself while a merge is requested. */
export function MergeDialog() {
  const t = useTranslate();
  const pending = useUiStore((s) => s.pendingMerge);
  const cancelMerge = useUiStore((s) => s.cancelMerge);
  const changes = useRepositoryStore((s) => changeCount(s.status));
  const [preview, setPreview] = useState<MergePreview | null>(null);
  const [resolutions, setResolutions] = useState<Resolutions>({});
  const [message, setMessage] = useState('');
  const [loading, setLoading] = useState(false);
  const [executing, setExecuting] = useState(false);
  const [error, setError] = useState('');
  const [confirmed, setConfirmed] = useState(false);
  // Every reply checks that its request is still the pending one: a late answer to a
  // closed or replaced request must not land in the next one.
  const pendingRef = useRef(pending);
  pendingRef.current = pending;
  const dirty = changes > 0;

  useEffect(() => {
    setConfirmed(false);
    setError('');
    if (pending === null) {
      setPreview(null);
      setResolutions({});
      setMessage('');
      setLoading(false);
      setExecuting(false);
      return;
    }
    setLoading(true);
    const repo = useRepositoryStore.getState();
    if (repo.status === null) {
      void repo.refreshStatus();
    }
    repo.loadMergePreview(pending.source, pending.target).then(
      (answer) => {
        if (pendingRef.current === pending) {
          setPreview(answer);
          setResolutions({});
          setMessage('');
          setLoading(false);
        }
      },
      (e: unknown) => {
        if (pendingRef.current === pending) {
          setError(errorText(e));
          setLoading(false);
        }
      },
    );
  }, [pending]);

  // One function for the dialog's life, so that the conflict cards, drawn again only when their
  // own props change, stay as they are while the description is typed.
  const setResolution = useCallback(
    (path: string, r: MergeResolution | null) =>
      setResolutions((all) => {
        const next = { ...all };
        if (r) {
          next[path] = r;
        } else {
          delete next[path];
        }
        return next;
      }),
    [],
  );
  const conflicts = useMemo(() => conflictFiles(preview), [preview]);

  if (pending === null) {
    return null;
  }

  const disabled = executeDisabled({ preview, loading, executing, resolutions, message, dirty, confirmed });

  const execute = async () => {
    if (disabled || !preview) {
      return;
    }
    const request = pending;
    const args = executeArgs(preview, resolutions, message, dirty);
    setExecuting(true);
    setError('');
    try {
      await useRepositoryStore
        .getState()
        .executeMerge(args.source, args.target, args.resolutions, args.message, args.allowDirty);
      // Closing only the request this merge belongs to: after "×" the user may have opened another.
      if (pendingRef.current === request) {
        cancelMerge();
      }
    } catch (e) {
      if (pendingRef.current === request) {
        setError(errorText(e));
      }
    } finally {
      if (pendingRef.current === request) {
        setExecuting(false);
      }
    }
  };

  const warning = dirty && (
    <div data-testid="merge-dirty" className="rounded border border-amber/40 bg-amber-dim px-3 py-2">
      <div className="text-sm font-medium text-amber">{t('merge.dirtyWarning', { n: changes })}</div>
      <div className="mt-1 text-xs text-text-secondary">{t('merge.dirtyBody')}</div>
      <label className="mt-2 flex cursor-pointer items-center gap-2 text-xs text-amber">
        <input
          type="checkbox"
          data-testid="merge-confirm"
          checked={confirmed}
          onChange={(e) => setConfirmed(e.target.checked)}
          className="accent-[#f59e0b]"
        />
        {t('merge.dirtyConfirm')}
      </label>
    </div>
  );

  const body = () => {
    if (loading) {
      return <div className="text-sm text-text-muted">{t('merge.loading')}</div>;
    }
    if (error) {
      return (
        <div data-testid="merge-error" className="select-text rounded border border-red/40 bg-red-dim px-3 py-2 text-sm text-red">
          {error}
        </div>
      );
    }
    if (!preview) {
      return null;
    }
    const kind = mergeCase(preview);
    if (kind === 'fastForward' || kind === 'alreadyMerged') {
      return (
        <>
          {warning}
          {kind === 'fastForward' ? (
            <Notice testId="merge-notice" title={t('merge.fastForwardTitle')} body={t('merge.fastForwardBody')} />
          ) : (
            <Notice testId="merge-notice" title={t('merge.alreadyMergedTitle')} body={t('merge.alreadyMergedBody')} />
          )}
        </>
      );
    }
    return (
      <>
        {warning}
        <div>
          <div className="mb-1 text-[10px] text-text-muted">{t('merge.messageLabel')}</div>
          <input
            type="text"
            data-testid="merge-message"
            value={message}
            disabled={executing}
            placeholder={t('merge.messagePlaceholder')}
            onChange={(e) => setMessage(e.target.value)}
            className="w-full rounded border border-border bg-bg-secondary px-3 py-1.5 text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent disabled:opacity-60"
          />
        </div>
        {kind === 'clean' ? (
          <Notice testId="merge-notice" title={t('merge.cleanTitle')} body={t('merge.cleanBody')} />
        ) : (
          conflicts.map((file) => (
            <ConflictCard key={file.path} file={file} resolution={resolutions[file.path]} onResolve={setResolution} />
          ))
        )}
      </>
    );
  };

  const footer = footerStatus(preview, resolutions);

  return (
    <div data-testid="merge-overlay" className="fixed inset-0 z-50 flex items-center justify-center bg-black/55">
      <div
        data-testid="merge-dialog"
        role="dialog"
        className="flex flex-col overflow-hidden rounded-lg border border-border bg-bg-primary shadow-2xl"
        style={{ width: 'min(980px, calc(100vw - 40px))', maxHeight: '88vh' }}
      >
        <div className="flex shrink-0 items-center border-b border-border bg-bg-secondary px-4 py-3">
          <div className="min-w-0 flex-1">
            <div className="text-sm font-semibold text-text-primary">{t('merge.title')}</div>
            {preview && (
              <div data-testid="merge-summary" className="text-[11px] text-text-muted">
                {t('merge.summary', { auto: preview.autoMergedCount, conflicts: preview.conflictCount })}
              </div>
            )}
          </div>
          <button
            type="button"
            data-testid="merge-close"
            onClick={cancelMerge}
            className="flex h-7 w-7 items-center justify-center rounded text-text-muted hover:bg-bg-hover hover:text-text-primary"
          >
            ×
          </button>
        </div>
        {/* Each request starts its cards afresh, so a card's view never outlives its preview. */}
        <div key={preview ? `${preview.sourceHash}:${preview.targetHash}` : 'none'} className="flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4">
          {body()}
        </div>
        <div className="flex shrink-0 items-center gap-2 border-t border-border bg-bg-secondary px-4 py-3">
          <div data-testid="merge-footer-status" className="min-w-0 flex-1 truncate text-[11px] text-text-muted">
            {footer.kind === 'unresolved' && t('merge.unresolved', { n: footer.n })}
            {footer.kind === 'ids' && footer.text}
          </div>
          <button
            type="button"
            data-testid="merge-cancel"
            disabled={executing}
            onClick={cancelMerge}
            className="rounded border border-border px-4 py-1.5 text-xs text-text-secondary disabled:opacity-60"
          >
            {t('merge.cancel')}
          </button>
          <button
            type="button"
            data-testid="merge-execute"
            disabled={disabled}
            onClick={() => void execute()}
            className="rounded bg-accent px-4 py-1.5 text-xs text-white disabled:opacity-60"
          >
            {executing ? t('merge.working') : t('merge.execute')}
          </button>
        </div>
      </div>
    </div>
  );
}
