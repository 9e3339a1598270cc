import { useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useDialogFocus } from '../dialogs/useDialogFocus';
import { useTranslate } from '../i18n/useTranslate';
import { useUpdaterStore } from '../stores/updater';
import { dismissible, downloadPercent, formatDownloadSize, PHASE_TEXTS } from './progress';

/** Shows the running update flow's phase, above every other dialog. */
export function UpdateDialog() {
  const t = useTranslate();
  const s = useUpdaterStore(
    useShallow((u) => ({
      open: u.open,
      phase: u.phase,
      currentVersion: u.currentVersion,
      nextVersion: u.nextVersion,
      downloaded: u.downloaded,
      total: u.total,
      error: u.error,
    })),
  );
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel, {
    onEscape: () => {
      if (dismissible(useUpdaterStore.getState().phase)) {
        useUpdaterStore.getState().close();
      }
    },
    open: s.open,
  });
  if (!s.open) {
    return null;
  }
  const { close, cancelInstall, confirmInstall } = useUpdaterStore.getState();
  const texts = PHASE_TEXTS[s.phase];
  const percent = downloadPercent(s.downloaded, s.total);
  const body = (() => {
    switch (s.phase) {
      case 'available':
        return t('update.available', { current: s.currentVersion, next: s.nextVersion });
      case 'downloading':
        return t('update.downloading', {
          downloaded: formatDownloadSize(s.downloaded),
          total: s.total === null || s.total === 0 ? t('update.unknownSize') : formatDownloadSize(s.total),
        });
      case 'error':
        return t('update.failed', { error: s.error });
      default:
        return t(texts.body);
    }
  })();

  return (
    <div
      data-testid="update-overlay"
      className="fixed inset-0 z-[60] flex items-center justify-center bg-black/55"
      onClick={() => {
        if (dismissible(s.phase)) {
          close();
        }
      }}
    >
      <div
        ref={panel}
        data-testid="update-dialog"
        data-phase={s.phase}
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-title"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        className="flex flex-col rounded-lg border border-border bg-bg-secondary shadow-2xl"
        style={{ width: 420, maxWidth: 'calc(100vw - 32px)', maxHeight: 'calc(100vh - 32px)' }}
      >
        <div tabIndex={0} role="region" aria-labelledby="update-title" className="min-h-0 overflow-y-auto px-4 pb-3 pt-4">
          <h2 id="update-title" data-testid="update-title" className="m-0 text-sm font-normal text-text-primary">
            {t(texts.title)}
          </h2>
          <div data-testid="update-body" className="mt-1 select-text text-xs leading-5 text-text-secondary">
            {body}
          </div>
        </div>
        {texts.progress && (
          <div data-testid="update-progress" className="px-4 pb-4">
            <div className="h-2 overflow-hidden rounded-full bg-bg-tertiary">
              <div
                data-testid="update-bar"
                className={`h-full rounded-full bg-accent ${percent === null ? 'animate-pulse' : 'transition-[width] duration-300'}`}
                style={{ width: percent === null ? '33.333%' : `${percent}%` }}
              />
            </div>
            <div className="mt-1 flex justify-between text-[11px] text-text-muted">
              <span>{t(texts.progress)}</span>
              <span data-testid="update-amount">{percent === null ? formatDownloadSize(s.downloaded) : `${percent}%`}</span>
            </div>
          </div>
        )}
        <div className="flex min-h-0 shrink-0 justify-end gap-2 border-t border-border px-4 py-3 empty:py-0">
          {s.phase === 'available' && (
            <>
              <button
                type="button"
                data-testid="update-later"
                onClick={cancelInstall}
                className="rounded border border-border px-4 py-1.5 text-xs text-text-secondary hover:text-text-primary"
              >
                {t('update.later')}
              </button>
              <button
                type="button"
                data-testid="update-install"
                onClick={confirmInstall}
                className="rounded bg-accent px-4 py-1.5 text-xs text-on-accent hover:bg-accent/80"
              >
                {t('update.installNow')}
              </button>
            </>
          )}
          {(s.phase === 'none' || s.phase === 'error') && (
            <button
              type="button"
              data-testid="update-close"
              onClick={close}
              className="rounded bg-accent px-4 py-1.5 text-xs text-on-accent hover:bg-accent/80"
            >
              {t('settings.close')}
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
