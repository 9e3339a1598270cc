import { useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { changeCount, changeRows } from '../versions/changes';
import { numberVersions, versionLabel } from '../versions/numbering';
import { backtrackStep, confirmationShown } from './backtrackRequest';
import { ChangeBadge } from './ChangeMarks';
import { ErrorLine, Modal, ModalFooter, ModalTitle, primaryButton, SECONDARY_BUTTON } from './Modal';

const EMPTY_MESSAGE = 'lirn save';
// Tailwind's red-500; the theme's own red names a token, not this fixed tint.
const CHECKBOX_RED = '#ef4444';

/**
 * Watches the pending backtrack request: runs it at once on a clean folder, asks for
 * confirmation on a dirty one, and fetches the status first when none is known.
 */
export function BacktrackDialog() {
  const t = useTranslate();
  const pending = useUiStore((s) => s.pendingBacktrackHash);
  const cancelBacktrack = useUiStore((s) => s.cancelBacktrack);
  const status = useRepositoryStore((s) => s.status);
  const tree = useRepositoryStore((s) => s.tree);
  const [confirmed, setConfirmed] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  // Re-evaluation after a run ended while another request had become pending meanwhile.
  const [recheck, setRecheck] = useState(0);
  const running = useRef(false);
  const fetching = useRef(false);
  // Bumped for every new request, so a run that ends late never ends a later request.
  const requestSerial = useRef(0);

  const shown = confirmationShown(pending, status);

  useEffect(() => {
    requestSerial.current++;
  }, [pending]);

  // A pending request meeting a dirty folder starts a fresh confirmation.
  useEffect(() => {
    if (shown) {
      setConfirmed(false);
      setError('');
    }
  }, [shown, pending]);

  const run = async (target: string, allowDirty: boolean, shownIn: 'dialog' | 'background') => {
    const serial = requestSerial.current;
    const repoPath = useRepositoryStore.getState().repoPath;
    running.current = true;
    setWorking(true);
    setError('');
    try {
      await useRepositoryStore.getState().backtrack(target, allowDirty);
      if (serial === requestSerial.current) {
        useUiStore.getState().cancelBacktrack();
      }
    } catch (e) {
      if (shownIn === 'dialog') {
        setError(errorText(e));
      } else {
        // A run without the dialog has nowhere to show its failure: it ends the request, so
        // no later status runs it again, and reports like any other background failure.
        if (serial === requestSerial.current) {
          useUiStore.getState().cancelBacktrack();
        }
        if (useRepositoryStore.getState().repoPath === repoPath) {
          useRepositoryStore.setState({ error: errorText(e) });
        }
      }
    } finally {
      running.current = false;
      setWorking(false);
      if (serial !== requestSerial.current) {
        setRecheck((n) => n + 1);
      }
    }
  };

  useEffect(() => {
    const step = backtrackStep(pending, status, running.current);
    if (pending === null) {
      return;
    }
    if (step === 'fetchStatus' && !fetching.current) {
      fetching.current = true;
      // A failed fetch leaves its text in the status bar; the next status re-evaluates.
      void useRepositoryStore
        .getState()
        .refreshStatus()
        .finally(() => {
          fetching.current = false;
        });
    } else if (step === 'runClean') {
      void run(pending, false, 'background');
    }
  }, [pending, status, recheck]);

  if (!shown || pending === null) {
    return null;
  }

  const target = tree?.nodes.find((n) => n.hash === pending);
  const rows = changeRows(status);

  return (
    <Modal
      width={440}
      topPercent={20}
      onBackdrop={cancelBacktrack}
      initialFocus={() => document.querySelector<HTMLElement>('[data-testid="backtrack-confirm-box"]')}
      testId="backtrack-dialog"
    >
      <ModalTitle>{t('backtrack.confirmTitle')}</ModalTitle>
      <div className="px-4 pb-3">
        <div className="rounded border border-red/30 bg-red-dim px-3 py-2 text-xs text-red">
          {t('backtrack.warningDirty')}
        </div>
        <div
          tabIndex={0}
          role="region"
          aria-label={t('backtrack.warningDirtyFiles', { n: changeCount(status) })}
          className="mt-2 max-h-32 overflow-y-auto rounded border border-border bg-bg-tertiary px-3 py-2"
        >
          <div className="mb-1 text-[11px] text-text-muted">
            {t('backtrack.warningDirtyFiles', { n: changeCount(status) })}
          </div>
          {rows.map((row) => (
            <div key={`${row.mark}${row.path}`} data-testid="backtrack-row" className="flex items-center gap-2 py-0.5">
              <ChangeBadge mark={row.mark} />
              <span className="min-w-0 truncate text-xs text-text-secondary">{row.path}</span>
            </div>
          ))}
        </div>
        {target && (
          <div data-testid="backtrack-target" className="mt-2 text-xs text-text-secondary">
            {t('backtrack.targetHint', {
              version: versionLabel(numberVersions(tree).get(target.hash)),
              msg: target.message || EMPTY_MESSAGE,
            })}
          </div>
        )}
        <label className="mt-3 flex cursor-pointer items-center gap-2 text-xs text-red">
          <input
            type="checkbox"
            data-testid="backtrack-confirm-box"
            checked={confirmed}
            onChange={(e) => setConfirmed(e.target.checked)}
            style={{ accentColor: CHECKBOX_RED }}
          />
          {t('backtrack.confirmLost')}
        </label>
      </div>
      <ErrorLine text={error} testId="backtrack-error" />
      <ModalFooter>
        <button
          type="button"
          data-testid="backtrack-cancel"
          disabled={working}
          onClick={cancelBacktrack}
          className={SECONDARY_BUTTON}
        >
          {t('backtrack.cancel')}
        </button>
        <button
          type="button"
          data-testid="backtrack-submit"
          disabled={working || !confirmed}
          onClick={() => {
            if (!running.current) {
              void run(pending, changeCount(useRepositoryStore.getState().status) > 0, 'dialog');
            }
          }}
          className={`${primaryButton('bg-red hover:enabled:bg-red/80')} font-medium`}
        >
          {working ? t('backtrack.working') : t('backtrack.confirmSubmit')}
        </button>
      </ModalFooter>
    </Modal>
  );
}
