import { useEffect, useMemo, useRef, useState } from 'react';
import { errorText } from '../bridge/invokeCommand';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import { changeCount, changeRows } from '../versions/changes';
import { useRowWindow } from '../views/windowedRows';
import { ChangeLetter } from './ChangeMarks';
import { ErrorLine, Modal, ModalFooter, ModalTitle, primaryButton, SECONDARY_BUTTON } from './Modal';
import {
  elapsedSeconds,
  SAVE_FOCUS_DELAY_MS,
  SAVE_TICK_MS,
  saveButtonDisabled,
  saveInfo,
  type SavedSummary,
} from './saveDialog';

// A row of the change list: 12 px text on a 16 px line with 2 px above and below. The heading
// above the rows takes the same height, its 4 px gap included.
const ROW_HEIGHT = 20;
// The information area's greatest height.
const INFO_HEIGHT = 128;

export function SaveDialog() {
  const show = useUiStore((s) => s.showSaveDialog);
  // Unmounted while hidden, so every opening starts from fresh local state.
  return show ? <SavePanel /> : null;
}

function SavePanel() {
  const t = useTranslate();
  const status = useRepositoryStore((s) => s.status);
  const closeSaveDialog = useUiStore((s) => s.closeSaveDialog);
  const [message, setMessage] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [summary, setSummary] = useState<SavedSummary | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const infoBox = useRef<HTMLDivElement>(null);

  useEffect(() => {
    useRepositoryStore.getState().clearError();
    // Focused at once as well: letters typed right after Ctrl+S would otherwise land nowhere
    // until the delayed focus, which a busy window may run late.
    field.current?.focus();
    const timer = setTimeout(() => field.current?.focus(), SAVE_FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  // The field is disabled while a save runs, which drops the focus to the page; it comes back
  // when the save ends, so Enter (save again) and Escape keep working without a click.
  const wasSaving = useRef(false);
  useEffect(() => {
    if (wasSaving.current && !saving) {
      field.current?.focus();
    }
    wasSaving.current = saving;
  }, [saving]);

  useEffect(() => {
    if (startedAt === null) {
      return;
    }
    const timer = setInterval(() => setElapsed(elapsedSeconds(startedAt, Date.now())), SAVE_TICK_MS);
    return () => clearInterval(timer);
  }, [startedAt]);

  const submit = async () => {
    if (saving) {
      return;
    }
    const files = changeCount(useRepositoryStore.getState().status);
    setSaving(true);
    setError('');
    setSummary(null);
    setStartedAt(Date.now());
    setElapsed(0);
    try {
      // The message goes as typed: an empty one is stored as the backend's default text.
      const result = await useRepositoryStore.getState().save(message);
      setSummary({ version: result.short_hash, files, message: result.message });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
      setStartedAt(null);
    }
  };

  const info = saveInfo(summary, saving, status);
  const allRows = useMemo(() => changeRows(status), [status]);
  const rows = info === 'changes' ? allRows : [];
  // Only the rows in view are drawn: the list can name every file of a large folder.
  const shown = useRowWindow(infoBox, rows.length, ROW_HEIGHT, ROW_HEIGHT, INFO_HEIGHT);

  return (
    <Modal width={440} topPercent={20} onBackdrop={closeSaveDialog} testId="save-dialog">
      <ModalTitle>{t('save.title')}</ModalTitle>
      <div className="px-4 pb-3">
        <input
          ref={field}
          data-testid="save-message"
          type="text"
          value={message}
          disabled={saving}
          placeholder={t('save.placeholder')}
          onChange={(e) => setMessage(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              closeSaveDialog();
            }
          }}
          className="w-full rounded border border-border bg-bg-tertiary px-3 py-2 text-sm text-text-primary outline-none placeholder:text-text-muted focus:border-accent disabled:opacity-60"
        />
      </div>
      <div
        ref={infoBox}
        data-testid="save-info"
        data-info={info}
        // The list can outgrow the box: a stop of its own lets it scroll by keys.
        tabIndex={0}
        role="region"
        aria-label={t('save.changesList')}
        className="max-h-32 overflow-y-auto px-4 pb-3 text-xs"
      >
        {info === 'summary' && summary && (
          <div className="rounded border border-green/30 bg-green/[0.06] px-3 py-2 text-xs text-green">
            {t('save.savedSummary', { version: summary.version, files: summary.files, message: summary.message })}
          </div>
        )}
        {info === 'saving' && (
          // 40 % of the dim accent: the dim token is the accent at 15 %, so 6 % of the accent.
          <div className="rounded border border-accent/30 bg-accent/[0.06] px-3 py-2 text-accent">
            <div>{t('save.progressStage')}</div>
            <div data-testid="save-elapsed" className="mt-1 font-mono text-[10px] text-text-muted">
              {t('save.elapsed', { seconds: elapsed })}
            </div>
          </div>
        )}
        {info === 'noChanges' && <div className="text-text-muted">{t('save.noChanges')}</div>}
        {info === 'statusUnknown' && <div className="text-text-muted">{t('save.statusUnknown')}</div>}
        {info === 'changes' && (
          <div>
            <div className="mb-1 text-text-secondary" style={{ height: ROW_HEIGHT - 4 }}>
              {t('save.filesChanged', { n: rows.length })}
            </div>
            <div style={{ height: shown.first * ROW_HEIGHT }} />
            {rows.slice(shown.first, shown.last).map((row) => (
              <div
                key={`${row.mark}${row.path}`}
                data-testid="save-row"
                className="flex items-center gap-2 py-0.5"
                style={{ height: ROW_HEIGHT }}
              >
                <ChangeLetter mark={row.mark} />
                <span className="min-w-0 truncate text-text-secondary">{row.path}</span>
              </div>
            ))}
            <div style={{ height: (rows.length - shown.last) * ROW_HEIGHT }} />
          </div>
        )}
      </div>
      <ErrorLine text={error} testId="save-error" />
      <ModalFooter>
        <button type="button" data-testid="save-close" onClick={closeSaveDialog} className={SECONDARY_BUTTON}>
          {summary ? t('settings.close') : t('save.cancel')}
        </button>
        {!summary && (
          <button
            type="button"
            data-testid="save-submit"
            disabled={saveButtonDisabled(saving, status)}
            onClick={() => void submit()}
            className={primaryButton('bg-accent hover:enabled:bg-accent/80')}
          >
            {saving ? t('save.saving') : t('save.submit')}
          </button>
        )}
      </ModalFooter>
    </Modal>
  );
}
