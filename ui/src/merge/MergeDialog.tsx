import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorText, invokeCommand } from '../bridge/invokeCommand';
import type { MergeFilePreview, MergePreview } from '../bridge/records';
import type { MessageKey } from '../i18n/messages';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { changeCount } from '../versions/changes';
import { bulkSummary, everyConflictSummary, type CardAction } from './cards/cardStates';
import { clashFooterText, clashingDecisions } from './cards/clash';
import { countText } from '../i18n/numbers';
import { ConflictList, type ListHandle } from './cards/ConflictList';
import { actOn, decideAllOn, decideEveryConflictOn, nextRedo, nextUndo, NO_JOURNAL, redo, stepPath, undo, type Journal } from './history/history';
import { HistoryButtons } from './history/HistoryButtons';
import { LeaveAsk } from './leave/LeaveAsk';
import { holdsWork, workIn } from './leave/work';
import { BulkAsk, type Bulk } from './ask/BulkAsk';
import { setMergeTargetCurrent } from '../i18n/translate';
import { closeWindowNow, setCloseGuard } from '../platform/closeGuard';
import { WrapToggle } from './blocks/WrapToggle';
import { FileList } from './list/FileList';
import { summaryText, unresolvedText } from './countTexts';
import { conflictFiles, executeArgs, executeDisabled, executeNeeds, footerStatus, mergeCase } from './mergeLogic';
import { inPathOrder } from './list/fileOrder';
import { decidedCount, navigationKey, nextUndecidedFile, NEXT_FILE_KEY, shownFiles } from './list/navigation';
import { RecordLoader, type Fetched } from './recordLoader';
import { MergeBasesContext, MergeBasesOverLimitContext, useVersionNumbers } from './useVersionNames';
import { MergeVersions } from './MergeVersions';
import { nameVersionsIn } from './versionNames';
import { useDialogFocus } from '../dialogs/useDialogFocus';

function Notice(props: { title: string; body: string; testId: string }) {
  return (
    <div data-testid={props.testId} className="rounded border border-border bg-bg-secondary px-3 py-2">
      <div className="text-sm font-medium text-text-primary">{props.title}</div>
      <div className="mt-1 text-xs text-text-muted">{props.body}</div>
    </div>
  );
}

/** The conflicted files as the dialog holds them: records fetched since the preview replace its own. */
function withFetched(files: readonly MergeFilePreview[], at: ReadonlyMap<string, number>, answers: readonly Fetched[]): MergeFilePreview[] {
  const next = files.slice();
  for (const a of answers) {
    const i = at.get(a.path);
    if ('record' in a && i !== undefined) {
      next[i] = a.record;
    }
  }
  return next;
}

/**
 * The block key acts on the card of the file the user is on, or else the first card in view that
 * shows its conflicts one by one: through that card's own button, which knows where its list is.
 */
function nextBlockIn(box: HTMLElement, current: string | null) {
  const buttons = Array.from(box.querySelectorAll<HTMLButtonElement>('[data-testid="block-next-undecided"]'));
  const cardOf = (b: HTMLElement) => b.closest<HTMLElement>('[data-testid="conflict-card"]');
  const own = buttons.find((b) => cardOf(b)?.dataset.path === current);
  if (own) {
    own.click();
    return;
  }
  const view = box.getBoundingClientRect();
  const seen = buttons.find((b) => {
    const r = cardOf(b)?.getBoundingClientRect();
    return r !== undefined && r.bottom > view.top && r.top < view.bottom;
  });
  seen?.click();
}

/** The first decision of the first card still undecided: a whole-file pane or a block's pick. */
function firstDecision(): HTMLElement | null {
  const undecided = document.querySelector('[data-testid="conflict-decision"][data-decision="none"]')?.closest('[data-testid="conflict-card"]');
  return undecided?.querySelector<HTMLElement>('[data-pane-button][tabindex="0"], [data-testid^="block-pick-"]:not(:disabled)') ?? null;
}

/** The bulk choices: each undecided file whole, or each undecided conflict, from one side. */
const BULK_CHOICES: readonly { bulk: Bulk; testId: string; label: MessageKey }[] = [
  { bulk: { by: 'file', side: 'ours' }, testId: 'merge-all-ours', label: 'merge.allUndecidedOurs' },
  { bulk: { by: 'file', side: 'theirs' }, testId: 'merge-all-theirs', label: 'merge.allUndecidedTheirs' },
  { bulk: { by: 'conflict', side: 'ours' }, testId: 'merge-every-conflict-ours', label: 'merge.everyConflictOurs' },
  { bulk: { by: 'conflict', side: 'theirs' }, testId: 'merge-every-conflict-theirs', label: 'merge.everyConflictTheirs' },
];

/** Merges the compare source into the chosen version; shows itself while a merge is requested. */
export function MergeDialog() {
  const t = useTranslate();
  const pending = useUiStore((s) => s.pendingMerge);
  const cancelMerge = useUiStore((s) => s.cancelMerge);
  const changes = useRepositoryStore((s) => changeCount(s.status));
  const currentHash = useRepositoryStore((s) => s.currentHash);
  const numbers = useVersionNumbers();
  const [preview, setPreview] = useState<MergePreview | null>(null);
  // The conflicted files, their cards' state and the resolutions, all by path.
  const [files, setFiles] = useState<MergeFilePreview[]>([]);
  // The decisions in force with the steps undo and redo go through.
  const [journal, setJournal] = useState<Journal>(NO_JOURNAL);
  const decisions = journal.decisions;
  // Who asked to leave while work would be lost: the dialog's own ways out, or the window's close.
  const [leaving, setLeaving] = useState<'dialog' | 'window' | null>(null);
  const [failures, setFailures] = useState<Readonly<Record<string, string>>>({});
  const [asking, setAsking] = useState<Bulk | null>(null);
  const [box, setBox] = useState<HTMLDivElement | null>(null);
  // The file the user last acted on or went to: the list marks it and "next" goes on from it.
  const [current, setCurrent] = useState<string | null>(null);
  const [undecidedOnly, setUndecidedOnly] = useState(false);
  const [search, setSearch] = useState('');
  const listHandle = useRef<ListHandle | null>(null);
  const { resolutions } = decisions;
  const [message, setMessage] = useState('');
  const [loading, setLoading] = useState(false);
  const [executing, setExecuting] = useState(false);
  const [error, setError] = useState('');
  const [confirmed, setConfirmed] = useState(false);
  // Every reply checks that its request is still the pending one: a late answer to a
  // closed or replaced request must not land in the next one.
  const pendingRef = useRef(pending);
  pendingRef.current = pending;
  // The unsaved changes as they stood when the merge was asked for, while it runs: what the
  // folder shows meanwhile is the merge's own writing.
  const [askedChanges, setAskedChanges] = useState<number | null>(null);
  const shownChanges = askedChanges ?? changes;
  const dirty = shownChanges > 0;

  useEffect(() => {
    setConfirmed(false);
    setError('');
    if (pending === null) {
      setPreview(null);
      setJournal(NO_JOURNAL);
      setLeaving(null);
      setMessage('');
      setLoading(false);
      setExecuting(false);
      setAskedChanges(null);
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
          setJournal(NO_JOURNAL);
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

  const language = useSettingsStore((s) => s.language);
  const ordered = useMemo(() => inPathOrder(conflictFiles(preview), language), [preview, language]);
  // A new preview starts its files afresh, with no fetches and no question open.
  useEffect(() => {
    setFiles(ordered);
    setFailures({});
    setAsking(null);
    setCurrent(null);
    setUndecidedOnly(false);
    setSearch('');
  }, [ordered]);
  const fileIndex = useMemo(() => new Map(ordered.map((f, i) => [f.path, i])), [ordered]);

  // Records the preview had no room for are fetched as their cards come near the view.
  const loader = useMemo(() => {
    if (!preview) {
      return null;
    }
    const path = useRepositoryStore.getState().repoPath;
    const { sourceHash: source, targetHash: target } = preview;
    return new RecordLoader(
      (file) => invokeCommand('lirn_merge_file', { path, source, target, file }),
      (answers) => {
        setFiles((all) => withFetched(all, fileIndex, answers));
        const failed = answers.filter((a): a is { path: string; error: string } => 'error' in a);
        if (failed.length > 0) {
          setFailures((all) => ({ ...all, ...Object.fromEntries(failed.map((a) => [a.path, a.error])) }));
        }
      },
      errorText,
    );
  }, [preview, fileIndex]);
  useEffect(() => () => loader?.close(), [loader]);
  const onNear = useCallback((paths: string[]) => loader?.want(paths), [loader]);

  // One function for the dialog's life, so that the conflict cards, drawn again only when their
  // own props change, stay as they are while the description is typed.
  const onAct = useCallback((file: MergeFilePreview, action: CardAction) => {
    setJournal((j) => actOn(j, file, action));
    setCurrent(file.path);
  }, []);
  // The field shows each key at once; the list and the cards follow in a drawing that gives way
  // to the next key, so typing never waits on thousands of files.
  const searched = useDeferredValue(search);
  const shown = useMemo(() => shownFiles(files, decisions, undecidedOnly, current, searched), [files, decisions, undecidedOnly, current, searched]);
  // A new search shows its first files' cards from the top.
  useEffect(() => {
    if (box) {
      box.scrollTop = 0;
    }
  }, [searched, box]);
  const decidedFiles = useMemo(() => decidedCount(files, decisions), [files, decisions]);
  const openFile = useCallback((path: string) => {
    setCurrent(path);
    listHandle.current?.reveal(path);
  }, []);
  // From the file the user is on while its card is in view, else from the top of the view.
  const nextFile = () => {
    const inView = listHandle.current?.inView() ?? { first: 0, last: 0 };
    const at = current === null ? -1 : shown.findIndex((f) => f.path === current);
    const from = at >= inView.first && at < inView.last ? at : inView.first - 1;
    const i = nextUndecidedFile(shown, decisions, from);
    if (i >= 0) {
      openFile(shown[i]!.path);
    }
  };
  const nextFileRef = useRef(nextFile);
  nextFileRef.current = nextFile;
  const currentRef = useRef(current);
  currentRef.current = current;
  const withConflicts = preview !== null && mergeCase(preview) === 'conflicts';
  useEffect(() => {
    if (!withConflicts || !box) {
      return;
    }
    const onKey = (e: KeyboardEvent) => {
      const which = navigationKey(e, e.target);
      if (which === 'file') {
        e.preventDefault();
        nextFileRef.current();
      } else if (which === 'block') {
        e.preventDefault();
        nextBlockIn(box, currentRef.current);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [withConflicts, box]);
  // Undo and redo bring the one file a step changed to the list's mark, and its card into view.
  const journalRef = useRef(journal);
  journalRef.current = journal;
  const travel = (which: 'undo' | 'redo') => {
    const what = which === 'undo' ? nextUndo(journalRef.current) : nextRedo(journalRef.current);
    setJournal(which === 'undo' ? undo : redo);
    const path = what && stepPath(what);
    if (path && path !== currentRef.current) {
      openFile(path);
    }
  };
  // Leaving asks while anything the user did would be lost, the window's close included.
  const holding = useMemo(() => holdsWork(decisions, message), [decisions, message]);
  useEffect(() => {
    if (!holding) {
      return;
    }
    setCloseGuard(() => setLeaving('window'));
    return () => setCloseGuard(null);
  }, [holding]);
  const leave = () => {
    // A merge on its way keeps what was decided: closing loses nothing.
    if (holding && !executing) {
      setLeaving('dialog');
    } else {
      cancelMerge();
    }
  };
  const leaveRef = useRef(leave);
  leaveRef.current = leave;
  const open = pending !== null;
  const panel = useRef<HTMLDivElement>(null);
  // Escape leaves through the question; an editor's own use of it (closing its search) comes
  // first. The focus starts on the first undecided card's first decision.
  useDialogFocus(panel, { onEscape: () => leaveRef.current(), initial: firstDecision, initialKey: preview, open });
  const pair = useMemo(() => ({ source: preview?.sourceHash ?? '', target: preview?.targetHash ?? '' }), [preview]);
  const bulkFiles = useMemo(() => (asking?.by === 'file' ? bulkSummary(files, decisions, asking.side) : null), [asking, files, decisions]);
  // Also what the by-conflict choice is offered by: an undecided file with blocks to pick.
  const bulkConflicts = useMemo(() => everyConflictSummary(files, decisions), [files, decisions]);
  const bases = useMemo(() => preview?.mergeBases ?? [], [preview]);
  // Decisions the merge would refuse, as a file would stay where the other line has a folder.
  const clashing = useMemo(() => clashingDecisions(files, resolutions), [files, resolutions]);

  // Set before the cards draw: their texts name the target by it.
  setMergeTargetCurrent(pending !== null && (preview?.targetHash ?? pending.target) === currentHash);
  if (pending === null) {
    return null;
  }

  const clashText = clashing.length > 0 && !executing ? clashFooterText(clashing, numbers) : null;
  const disabled = executeDisabled({ preview, loading, executing, resolutions, message, dirty, confirmed }) || clashText !== null;
  const footer = footerStatus(preview, resolutions);
  // With every conflict decided, what still holds the merge back is said in the footer's place.
  const needs = footer.kind === 'ids' && !loading && !executing ? executeNeeds({ preview, message, dirty, confirmed }) : null;

  const execute = async () => {
    if (disabled || !preview) {
      return;
    }
    const request = pending;
    const args = executeArgs(preview, resolutions, message, dirty);
    setExecuting(true);
    setAskedChanges(shownChanges);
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
        setAskedChanges(null);
      }
    }
  };

  const warning = dirty && (
    <div data-testid="merge-dirty" className="rounded border border-amber/40 bg-amber-dim px-3 py-2">
      <div className="text-sm font-medium text-amber">{t('merge.dirtyWarning', { n: countText(shownChanges) })}</div>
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
    const errorBox = error && (
      <div data-testid="merge-error" className="shrink-0 select-text rounded border border-red/40 bg-red-dim px-3 py-2 text-sm text-red">
        {/* The backend's text, with the versions it names by short id named as the graph names them. */}
        {nameVersionsIn(error, numbers)}
      </div>
    );
    // A preview that failed leaves nothing else to show. A merge that was refused keeps its cards
    // under the error: the refusal may name a choice to change, and closing the dialog to reach
    // them again would throw away every decision made.
    if (!preview) {
      return errorBox || null;
    }
    return (
      <>
        {errorBox && withConflicts ? <div className="shrink-0 px-4 pt-3">{errorBox}</div> : errorBox}
        {previewBody(preview)}
      </>
    );
  };

  const previewBody = (preview: MergePreview) => {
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
    const description = (
      <label className="flex min-w-0 flex-1 items-center gap-2">
        <span className="shrink-0 text-[10px] text-text-muted">{t('merge.messageLabel')}</span>
        <input
          type="text"
          data-testid="merge-message"
          value={message}
          disabled={executing}
          placeholder={t('merge.messagePlaceholder')}
          onChange={(e) => setMessage(e.target.value)}
          className="min-w-0 flex-1 rounded border border-border bg-bg-secondary px-3 py-1 text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent disabled:opacity-60"
        />
      </label>
    );
    if (kind === 'clean') {
      return (
        <>
          {warning}
          {description}
          <Notice testId="merge-notice" title={t('merge.cleanTitle')} body={t('merge.cleanBody')} />
        </>
      );
    }
    const count = (
      <span data-testid="merge-files-decided" className="shrink-0 whitespace-nowrap text-xs text-text-secondary">
        {t('merge.filesDecided', { d: countText(decidedFiles), n: countText(files.length) })}
      </span>
    );
    return (
      <>
        {/* What stays in view above the cards' own scrolling box, in two rows of controls: the
            description beside the search of files and the count, then the choices and the ways
            through the files, which never wrap. One file needs no list to be found in. */}
        <div className="flex shrink-0 flex-col gap-2 px-4 pt-2">
          {warning}
          {files.length > 1 ? (
            <FileList files={shown} decisions={decisions} current={current} onOpen={openFile} search={search} onSearch={setSearch} lead={description} trail={count} />
          ) : (
            <div className="flex items-center gap-2">
              {description}
              {count}
            </div>
          )}
          <div className="flex min-w-0 items-center gap-2">
            {BULK_CHOICES.map(({ bulk, testId, label }) => (
              <button
                key={testId}
                type="button"
                data-testid={testId}
                disabled={executing || footer.kind !== 'unresolved' || (bulk.by === 'conflict' && bulkConflicts.blocks === 0)}
                onClick={() => setAsking(bulk)}
                title={t(label)}
                className={`min-w-0 truncate rounded border px-3 py-1 text-xs disabled:opacity-60 ${
                  asking?.by === bulk.by && asking.side === bulk.side ? 'border-accent text-accent' : 'border-border text-text-secondary enabled:hover:bg-bg-hover'
                }`}
              >
                {t(label)}
              </button>
            ))}
            <HistoryButtons
              journal={journal}
              disabled={executing}
              keys={leaving === null}
              onUndo={() => travel('undo')}
              onRedo={() => travel('redo')}
            />
            <span className="mx-1 h-4 w-px bg-border" />
            <label className="flex cursor-pointer items-center gap-1.5 text-xs text-text-secondary">
              <input
                type="checkbox"
                data-testid="merge-filter-undecided"
                checked={undecidedOnly}
                onChange={(e) => setUndecidedOnly(e.target.checked)}
              />
              {t('merge.filterUndecided')}
            </label>
            <WrapToggle />
            <button
              type="button"
              data-testid="merge-next-undecided"
              disabled={decidedFiles === files.length}
              title={t('merge.keyHint', { key: NEXT_FILE_KEY.toUpperCase() })}
              onClick={nextFile}
              className="min-w-0 truncate rounded border border-border px-3 py-1 text-xs text-text-secondary enabled:hover:bg-bg-hover disabled:opacity-60"
            >
              {t('merge.nextUndecidedFile')} <kbd className="ml-1 rounded border border-border px-1 text-[10px] text-text-muted">{NEXT_FILE_KEY.toUpperCase()}</kbd>
            </button>
          </div>
          {asking && (asking.by === 'file' ? bulkFiles!.files + bulkFiles!.partly > 0 : bulkConflicts.blocks > 0) && (
            <BulkAsk
              bulk={asking}
              files={bulkFiles}
              conflicts={bulkConflicts}
              onCancel={() => setAsking(null)}
              onConfirm={() => {
                setJournal((j) => (asking.by === 'file' ? decideAllOn(j, files, asking.side) : decideEveryConflictOn(j, files, asking.side)));
                setAsking(null);
              }}
            />
          )}
        </div>
        {cardsBox(
          <MergeBasesContext.Provider value={bases}>
            <MergeBasesOverLimitContext.Provider value={preview.mergeBasesOverLimit === true}>
              <ConflictList
                box={box}
                files={shown}
                decisions={decisions}
                failures={failures}
                pair={pair}
                onAct={onAct}
                onNear={onNear}
                handle={listHandle}
              />
            </MergeBasesOverLimitContext.Provider>
          </MergeBasesContext.Provider>,
        )}
      </>
    );
  };

  // The cards scroll on their own, below what stays in view: the description, the bulk
  // choice, the count and the list of files.
  const cardsBox = (cards: ReactNode) => (
    <div ref={setBox} data-testid="merge-body" className="relative min-h-0 flex-1 overflow-y-auto px-4 pb-4 pt-2">
      {cards}
    </div>
  );

  return (
    // Centred below the window's title bar, which stays above every dialog.
    <div data-testid="merge-overlay" className="fixed inset-0 z-50 flex items-center justify-center bg-black/55 pt-8">
      <div
        ref={panel}
        data-testid="merge-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="merge-title"
        tabIndex={-1}
        className="relative flex flex-col overflow-hidden rounded-lg border border-border bg-bg-primary shadow-2xl"
        // Conflicts to read side by side take nearly the whole window, and a fixed height: a
        // panel sized by its content, centred, moved everything whenever a card changed height.
        // A fixed margin rather than a share of the window: a low window keeps its height for the cards.
        style={withConflicts && !loading ? { width: '96vw', height: 'calc(100vh - 40px)' } : { width: 'min(980px, calc(100vw - 40px))', maxHeight: '88vh' }}
      >
        <div className="flex shrink-0 items-center border-b border-border bg-bg-secondary px-4 py-1.5">
          {/* The title, the versions merged and the counts in one row, as room allows. */}
          <div className="flex min-w-0 flex-1 flex-wrap items-baseline gap-x-3">
            <h2 id="merge-title" className="m-0 text-sm font-semibold text-text-primary">
              {t('merge.title')}
            </h2>
            <MergeVersions source={preview?.sourceHash ?? pending.source} target={preview?.targetHash ?? pending.target} />
            {preview && (
              <div data-testid="merge-summary" className="text-[11px] text-text-muted">
                {summaryText(preview)}
              </div>
            )}
          </div>
          <button
            type="button"
            data-testid="merge-close"
            onClick={leave}
            className="flex h-7 w-7 items-center justify-center rounded text-text-muted hover:bg-bg-hover hover:text-text-primary"
          >
            ×
          </button>
        </div>
        {/* Each request starts its cards afresh, so a card's view never outlives its preview. */}
        {withConflicts && !loading ? (
          <div key={`${preview.sourceHash}:${preview.targetHash}`} className="flex min-h-0 flex-1 flex-col">
            {body()}
          </div>
        ) : (
          <div
            key={preview ? `${preview.sourceHash}:${preview.targetHash}` : 'none'}
            ref={setBox}
            data-testid="merge-body"
            className="relative flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto p-4"
          >
            {body()}
          </div>
        )}
        <div className="flex shrink-0 items-center gap-2 border-t border-border bg-bg-secondary px-4 py-1.5">
          <div data-testid="merge-footer-status" data-clash={clashText ? 'true' : undefined} className={`min-w-0 flex-1 truncate text-[11px] ${clashText ? 'text-red' : 'text-text-muted'}`}>
            {clashText}
            {!clashText && footer.kind === 'unresolved' && unresolvedText(footer.n)}
            {!clashText && footer.kind === 'ids' && (needs ? t(needs) : nameVersionsIn(footer.text, numbers, 'labelWithId'))}
          </div>
          <button
            type="button"
            data-testid="merge-cancel"
            disabled={executing}
            onClick={leave}
            className="rounded border border-border px-4 py-1 text-xs text-text-secondary disabled:opacity-60"
          >
            {t('merge.cancel')}
          </button>
          <button
            type="button"
            data-testid="merge-execute"
            disabled={disabled}
            title={clashText ?? (needs ? t(needs) : undefined)}
            onClick={() => void execute()}
            className="rounded bg-accent px-4 py-1 text-xs text-on-accent disabled:opacity-60"
          >
            {executing ? t('merge.working') : t('merge.execute')}
          </button>
        </div>
        {leaving && (
          <LeaveAsk
            work={workIn(decisions)}
            onStay={() => setLeaving(null)}
            onDiscard={() => {
              setLeaving(null);
              if (leaving === 'window') {
                void closeWindowNow();
              } else {
                cancelMerge();
              }
            }}
          />
        )}
      </div>
    </div>
  );
}
