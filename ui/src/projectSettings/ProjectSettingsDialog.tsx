import { useEffect, useRef, useState, type ReactNode } from 'react';
import { errorText } from '../bridge/invokeCommand';
import type { FsckResult, GcResult, OperationLogEntry, RepoLargeFile, RepoMaintenance } from '../bridge/records';
import { useDialogFocus } from '../dialogs/useDialogFocus';
import { useTranslate } from '../i18n/useTranslate';
import { pickSaveZip } from '../platform/framework';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';
import {
  appendPreset,
  BINARY_PRESET,
  backupFileName,
  CACHE_PRESET,
  cleanEnabled,
  DEFAULT_RULES,
  fillDefaults,
  healthState,
  logTime,
  MAX_ISSUES,
  MAX_LARGE_FILES,
  repairEnabled,
  RULES_FOCUS_DELAY_MS,
} from './projectSettings';

const SMALL_BUTTON =
  'rounded border border-border px-2 py-1 text-[10px] text-text-muted hover:enabled:text-text-secondary disabled:opacity-40';

function StatTile(props: { label: string; value: string | number | undefined }) {
  return (
    <div className="min-w-0 rounded border border-border bg-bg-secondary px-2 py-1.5">
      <div className="text-[10px] text-text-muted">{props.label}</div>
      <div className="truncate font-mono text-xs text-text-primary">{props.value ?? '-'}</div>
    </div>
  );
}

function Section(props: { children: ReactNode; testId: string }) {
  return (
    <div data-testid={props.testId} className="min-w-0 flex-1 rounded border border-border bg-bg-tertiary p-3">
      {props.children}
    </div>
  );
}

function LargeFileList(props: { title: string; files: RepoLargeFile[] | undefined }) {
  const files = (props.files ?? []).slice(0, MAX_LARGE_FILES);
  return (
    <div className="mt-2">
      <div className="text-[10px] text-text-muted">{props.title}</div>
      <div data-testid="large-files" className="mt-1 max-h-20 overflow-y-auto text-[11px]">
        {files.length === 0 ? (
          <div className="text-text-muted">-</div>
        ) : (
          files.map((f) => (
            <div key={f.path} className="flex gap-2">
              <span className="min-w-0 flex-1 truncate text-text-secondary">{f.path}</span>
              <span className="shrink-0 text-text-muted">{f.size_display}</span>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

/** Ignore rules, health check, maintenance, backup and the operation log of the open project. */
export function ProjectSettingsDialog() {
  const t = useTranslate();
  const show = useUiStore((s) => s.showProjectSettings);
  const closeProjectSettings = useUiStore((s) => s.closeProjectSettings);
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const [rulesText, setRulesText] = useState('');
  const [rulesLoading, setRulesLoading] = useState(false);
  const [rulesSaving, setRulesSaving] = useState(false);
  const [diagnosticsBusy, setDiagnosticsBusy] = useState(false);
  const [errorTextLine, setErrorText] = useState('');
  const [healthReport, setHealthReport] = useState<FsckResult | null>(null);
  const [maintenanceReport, setMaintenanceReport] = useState<RepoMaintenance | null>(null);
  const [gcReport, setGcReport] = useState<GcResult | null>(null);
  const [operationEntries, setOperationEntries] = useState<OperationLogEntry[]>([]);
  const [backingUp, setBackingUp] = useState(false);
  const [backupText, setBackupText] = useState('');
  const editor = useRef<HTMLTextAreaElement>(null);
  // Counts openings; a rules reply or a finished save belongs to the opening it started in.
  const opening = useRef(0);
  const isOpen = useRef(show);
  isOpen.current = show;
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel, { onEscape: () => useUiStore.getState().closeProjectSettings(), open: show });

  const repo = () => useRepositoryStore.getState();
  const fail = (e: unknown) => setErrorText(errorText(e));

  const refreshDiagnostics = async () => {
    setDiagnosticsBusy(true);
    setErrorText('');
    try {
      const [health, maintenance, log] = await Promise.all([repo().fsck(), repo().loadMaintenance(), repo().loadOperationLog()]);
      setHealthReport(health);
      setMaintenanceReport(maintenance);
      setOperationEntries(log);
    } catch (e) {
      fail(e);
    } finally {
      setDiagnosticsBusy(false);
    }
  };

  useEffect(() => {
    if (!show) {
      return;
    }
    const at = ++opening.current;
    const current = () => isOpen.current && opening.current === at;
    setRulesLoading(true);
    setRulesSaving(false);
    setDiagnosticsBusy(false);
    setErrorText('');
    setGcReport(null);
    let focusTimer: ReturnType<typeof setTimeout> | undefined;
    repo()
      .loadIgnoreRules()
      .then(
        (text) => {
          if (current()) {
            setRulesText(text);
            setRulesLoading(false);
            focusTimer = setTimeout(() => editor.current?.focus(), RULES_FOCUS_DELAY_MS);
          }
        },
        (e: unknown) => {
          if (current()) {
            fail(e);
            setRulesLoading(false);
          }
        },
      );
    void refreshDiagnostics();
    return () => clearTimeout(focusTimer);
    // Runs once per opening; the actions read the stores when they run.
  }, [show]);

  if (!show) {
    return null;
  }

  const saveRules = async () => {
    const at = opening.current;
    setRulesSaving(true);
    setErrorText('');
    try {
      await repo().saveIgnoreRules(rulesText);
      // After a backdrop click and a new opening, this save must not close the new one.
      if (isOpen.current && opening.current === at) {
        closeProjectSettings();
      }
    } catch (e) {
      fail(e);
    } finally {
      setRulesSaving(false);
    }
  };

  const repairPointer = async () => {
    setDiagnosticsBusy(true);
    setErrorText('');
    try {
      setHealthReport(await repo().repairCurrent());
      setOperationEntries(await repo().loadOperationLog());
    } catch (e) {
      fail(e);
    } finally {
      setDiagnosticsBusy(false);
    }
  };

  const backupToZip = async () => {
    const chosen = await pickSaveZip(backupFileName(repoPath, new Date()));
    if (!chosen) {
      return;
    }
    setBackingUp(true);
    setErrorText('');
    setBackupText('');
    try {
      const summary = await repo().backupRepo(chosen);
      setBackupText(`${chosen} (${summary})`);
      setOperationEntries(await repo().loadOperationLog());
    } catch (e) {
      fail(e);
    } finally {
      setBackingUp(false);
    }
  };

  const cleanUnreachable = async () => {
    if (!window.confirm(t('projectSettings.gcConfirm'))) {
      return;
    }
    setDiagnosticsBusy(true);
    setErrorText('');
    try {
      setGcReport(await repo().gcUnreachable());
      setMaintenanceReport(await repo().loadMaintenance());
      setOperationEntries(await repo().loadOperationLog());
    } catch (e) {
      fail(e);
    } finally {
      setDiagnosticsBusy(false);
    }
  };

  const rulesBusy = rulesLoading || rulesSaving;
  const health = healthState(healthReport);
  const issues = healthReport ? healthReport.issues.slice(0, MAX_ISSUES) : [];

  return (
    <div data-testid="project-settings-overlay" className="fixed inset-0 z-50 bg-black/50" onClick={closeProjectSettings}>
      <div
        ref={panel}
        data-testid="project-settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="project-settings-title"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        className="absolute left-1/2 top-[12%] flex max-h-[86vh] -translate-x-1/2 flex-col rounded-lg border border-border bg-bg-secondary shadow-2xl"
        style={{ width: 'min(920px, calc(100vw - 48px))' }}
      >
        <div className="shrink-0 px-4 pb-3 pt-4">
          <h2 id="project-settings-title" className="m-0 text-sm font-normal text-text-primary">
            {t('projectSettings.title')}
          </h2>
          <div data-testid="project-settings-path" className="truncate font-mono text-[10px] text-text-muted">
            {repoPath}
          </div>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 pb-4">
          <div className="mb-1 flex items-center justify-between">
            <span className="text-xs text-text-secondary">{t('projectSettings.ignoreRules')}</span>
            <button
              type="button"
              data-testid="rules-defaults"
              disabled={rulesBusy}
              onClick={() => setRulesText(fillDefaults(rulesText))}
              className={SMALL_BUTTON}
            >
              {t('projectSettings.defaultRules')}
            </button>
          </div>
          <textarea
            ref={editor}
            data-testid="rules-editor"
            value={rulesText}
            disabled={rulesBusy}
            spellCheck={false}
            placeholder={DEFAULT_RULES}
            onChange={(e) => setRulesText(e.target.value)}
            onKeyDown={(e) => {
              if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's') {
                e.preventDefault();
                // Saving the rules is this key's whole meaning here; the page-wide shortcut
                // would also open the version save dialog behind this one.
                e.stopPropagation();
                if (!rulesSaving) {
                  void saveRules();
                }
              } else if (e.key === 'Escape') {
                closeProjectSettings();
              }
            }}
            className="block h-44 w-full resize-none select-text rounded border border-border bg-bg-tertiary px-3 py-2 font-mono text-xs leading-5 text-text-primary outline-none placeholder:text-text-muted focus:border-accent"
          />
          <div className="mt-2 flex flex-wrap gap-2">
            <button type="button" data-testid="preset-binary" onClick={() => setRulesText((r) => appendPreset(r, BINARY_PRESET))} className={SMALL_BUTTON}>
              {t('projectSettings.binaryPreset')}
            </button>
            <button type="button" data-testid="preset-cache" onClick={() => setRulesText((r) => appendPreset(r, CACHE_PRESET))} className={SMALL_BUTTON}>
              {t('projectSettings.cachePreset')}
            </button>
            <button type="button" data-testid="refresh-diagnostics" onClick={() => void refreshDiagnostics()} className={SMALL_BUTTON}>
              {diagnosticsBusy ? t('projectSettings.checking') : t('projectSettings.refreshDiagnostics')}
            </button>
          </div>
          <div className="mt-4 flex flex-col gap-3 min-[1024px]:flex-row">
            <Section testId="health-section">
              <div className="flex items-center gap-2">
                <span className="text-xs text-text-primary">{t('projectSettings.health')}</span>
                <span data-testid="health-state" className={`text-xs ${health.tone === 'green' ? 'text-green' : 'text-amber'}`}>
                  {t(health.key)}
                </span>
                <span className="flex-1" />
                <button
                  type="button"
                  data-testid="repair-current"
                  disabled={!repairEnabled(diagnosticsBusy, healthReport)}
                  onClick={() => void repairPointer()}
                  className={SMALL_BUTTON}
                >
                  {t('projectSettings.repairCurrent')}
                </button>
              </div>
              <div className="mt-2 grid grid-cols-3 gap-2">
                <StatTile label={t('projectSettings.commits')} value={healthReport?.commit_count} />
                <StatTile label={t('projectSettings.objects')} value={healthReport?.object_count} />
                <StatTile label={t('projectSettings.reachable')} value={healthReport?.reachable_object_count} />
              </div>
              <div data-testid="issues" className="mt-2 max-h-24 select-text overflow-y-auto text-[11px]">
                {issues.length === 0 ? (
                  <div className="text-text-muted">{t('projectSettings.noIssues')}</div>
                ) : (
                  issues.map((issue, i) => (
                    <div key={i} className={issue.severity === 'error' ? 'text-red' : 'text-amber'}>
                      {issue.message}
                    </div>
                  ))
                )}
              </div>
            </Section>
            <Section testId="maintenance-section">
              <div className="flex items-center gap-2">
                <span className="text-xs text-text-primary">{t('projectSettings.maintenance')}</span>
                <span className="flex-1" />
                <button type="button" data-testid="backup" disabled={backingUp} onClick={() => void backupToZip()} className={SMALL_BUTTON}>
                  {backingUp ? t('projectSettings.backingUp') : t('projectSettings.backup')}
                </button>
                <button
                  type="button"
                  data-testid="gc"
                  disabled={!cleanEnabled(diagnosticsBusy, maintenanceReport)}
                  onClick={() => void cleanUnreachable()}
                  className={SMALL_BUTTON}
                >
                  {t('projectSettings.gc')}
                </button>
              </div>
              <div className="mt-2 grid grid-cols-3 gap-2">
                <StatTile label={t('projectSettings.repoSize')} value={maintenanceReport?.total_size_display} />
                <StatTile label={t('projectSettings.unreachable')} value={maintenanceReport?.unreachable_object_count} />
                <StatTile label={t('projectSettings.reclaimable')} value={maintenanceReport?.unreachable_size_display} />
              </div>
              {gcReport && (
                <div data-testid="gc-done" className="mt-2 text-[11px] text-green">
                  {t('projectSettings.gcDone', { n: gcReport.removed_count, size: gcReport.removed_size_display })}
                </div>
              )}
              {backupText && (
                <div data-testid="backup-done" className="mt-2 select-text break-all text-[11px] text-green">
                  {t('projectSettings.backupDone', { path: backupText })}
                </div>
              )}
              <LargeFileList title={t('projectSettings.largeWorkdirFiles')} files={maintenanceReport?.large_workdir_files} />
            </Section>
          </div>
          <div className="mt-3 rounded border border-border bg-bg-tertiary p-3">
            <div className="text-xs text-text-primary">{t('projectSettings.operationLog')}</div>
            {/* One grid for all rows: the time column is as wide as the longest time, whole. */}
            <div
              data-testid="operation-log"
              tabIndex={0}
              role="region"
              aria-label={t('projectSettings.operationLog')}
              className="mt-2 grid max-h-28 grid-cols-[max-content_120px_minmax(0,1fr)] content-start gap-x-2 gap-y-1 overflow-y-auto font-mono text-[10px]"
            >
              {operationEntries.length === 0 ? (
                <div className="col-span-3 text-text-muted">{t('projectSettings.noOperations')}</div>
              ) : (
                operationEntries.map((entry, i) => (
                  <div key={i} data-testid="log-entry" className="contents">
                    <span className="whitespace-nowrap text-text-muted">{logTime(entry.timestamp)}</span>
                    <span className={`truncate ${entry.ok ? 'text-green' : 'text-red'}`}>{entry.action}</span>
                    <span className="truncate text-text-secondary">{entry.detail}</span>
                  </div>
                ))
              )}
            </div>
          </div>
        </div>
        {errorTextLine && (
          <div data-testid="project-settings-error" className="shrink-0 select-text px-4 pb-3 text-xs text-red">
            {errorTextLine}
          </div>
        )}
        <div className="flex shrink-0 justify-end gap-2 border-t border-border px-4 py-3">
          <button
            type="button"
            data-testid="project-settings-cancel"
            onClick={closeProjectSettings}
            className="rounded border border-border px-4 py-1.5 text-xs text-text-secondary hover:text-text-primary"
          >
            {t('projectSettings.cancel')}
          </button>
          <button
            type="button"
            data-testid="project-settings-save"
            disabled={rulesBusy}
            onClick={() => void saveRules()}
            className="rounded bg-accent px-4 py-1.5 text-xs text-on-accent disabled:cursor-not-allowed disabled:opacity-50"
          >
            {rulesSaving ? t('projectSettings.saving') : t('projectSettings.save')}
          </button>
        </div>
      </div>
    </div>
  );
}
