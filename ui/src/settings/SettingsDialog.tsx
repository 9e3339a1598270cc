import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { appVersion } from '../platform/framework';
import { FEEDBACK_ADDRESS, LANGUAGE_OPTIONS, useSettingsStore } from '../stores/settings';
import { checkForUpdates } from '../stores/updater';
import { ACCENTS } from '../theme/theme';
import { useDialogFocus } from '../dialogs/useDialogFocus';

const COPIED_MS = 1500;

function Choice(props: { active: boolean; onClick: () => void; children: ReactNode; testId: string }) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      data-active={props.active ? 'true' : 'false'}
      aria-pressed={props.active}
      onClick={props.onClick}
      className={`rounded border px-3 py-1.5 text-xs transition-colors ${
        props.active
          ? 'border-accent bg-accent-dim text-accent'
          : 'border-border bg-transparent text-text-secondary hover:border-border-light hover:text-text-primary'
      }`}
    >
      {props.children}
    </button>
  );
}

function Section(props: { label: string; children: ReactNode }) {
  return (
    <div className="px-4 pb-4">
      <div className="mb-2 text-xs text-text-muted">{props.label}</div>
      {props.children}
    </div>
  );
}

// The version survives hiding the dialog, so a second showing has it at once.
let knownVersion = '';

export function SettingsDialog() {
  const t = useTranslate();
  const show = useSettingsStore((s) => s.showSettings);
  const language = useSettingsStore((s) => s.language);
  const themeColor = useSettingsStore((s) => s.themeColor);
  const themeMode = useSettingsStore((s) => s.themeMode);
  const autoUpdate = useSettingsStore((s) => s.autoUpdate);
  const { closeSettings, updateLanguage, updateThemeColor, updateThemeMode, updateAutoUpdate } =
    useSettingsStore.getState();
  const [version, setVersion] = useState(knownVersion);
  const [copied, setCopied] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  useDialogFocus(panel, { onEscape: closeSettings, open: show });

  useEffect(() => {
    if (!show) {
      return;
    }
    let visible = true;
    appVersion().then(
      (v) => {
        if (visible) {
          knownVersion = v;
          setVersion(v);
        }
      },
      () => {
        if (visible) {
          knownVersion = '';
          setVersion('');
        }
      },
    );
    return () => {
      visible = false;
    };
  }, [show]);

  useEffect(() => () => {
    if (copiedTimer.current) {
      clearTimeout(copiedTimer.current);
    }
  }, []);

  if (!show) {
    return null;
  }

  const copy = () => {
    navigator.clipboard.writeText(FEEDBACK_ADDRESS).then(
      () => {
        setCopied(true);
        if (copiedTimer.current) {
          clearTimeout(copiedTimer.current);
        }
        copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      },
      () => {},
    );
  };

  // The title bar (32 px) stacks above every dialog, so the panel keeps out of it: the overlay
  // still dims the whole window, but its padding starts below the title bar, and the panel's
  // body gives up height (and scrolls) before the header or the close button would leave the
  // window.
  return (
    <div
      data-testid="settings-overlay"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 px-4 pb-4 pt-12"
      onClick={closeSettings}
    >
      <div
        ref={panel}
        data-testid="settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="settings-title"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        className="flex max-h-full w-[min(440px,calc(100vw-32px))] flex-col overflow-hidden rounded-lg border border-border bg-bg-secondary shadow-2xl"
      >
        <h2 id="settings-title" className="m-0 shrink-0 px-4 pb-3 pt-4 text-sm font-normal text-text-primary" data-testid="settings-title">
          {t('settings.title')}
        </h2>
        <div className="min-h-0 flex-1 overflow-y-auto" data-testid="settings-body">
          <Section label={t('settings.language')}>
            <div className="flex gap-2">
              {LANGUAGE_OPTIONS.map((o) => (
                <Choice
                  key={o.code}
                  testId={`lang-${o.code}`}
                  active={language === o.code}
                  onClick={() => updateLanguage(o.code)}
                >
                  {o.label}
                </Choice>
              ))}
            </div>
          </Section>
          <Section label={t('settings.themeColor')}>
            <div className="flex gap-3">
              {ACCENTS.map((a) => (
                <button
                  key={a.name}
                  type="button"
                  data-testid={`accent-${a.name}`}
                  data-active={themeColor === a.name ? 'true' : 'false'}
                  title={t(`settings.${a.name}`)}
                  aria-label={t(`settings.${a.name}`)}
                  aria-pressed={themeColor === a.name}
                  onClick={() => updateThemeColor(a.name)}
                  className={`h-8 w-8 rounded-full border-2 p-0 transition-transform ${
                    themeColor === a.name ? 'scale-110 border-text-primary' : 'border-transparent hover:scale-105'
                  }`}
                  // The swatch shows the accent as the current palette draws it.
                  style={{ backgroundColor: themeMode === 'light' ? a.light : a.accent }}
                />
              ))}
            </div>
          </Section>
          <Section label={t('settings.themeMode')}>
            <div className="flex gap-2">
              {(['dark', 'light'] as const).map((m) => (
                <Choice key={m} testId={`mode-${m}`} active={themeMode === m} onClick={() => updateThemeMode(m)}>
                  {t(m === 'dark' ? 'settings.dark' : 'settings.light')}
                </Choice>
              ))}
            </div>
          </Section>
          <Section label={t('settings.updates')}>
            <div className="rounded border border-border bg-bg-tertiary/40 px-3 py-2.5">
              <div className="flex items-center justify-between">
                <span className="text-xs text-text-muted">{t('settings.currentVersion')}</span>
                <span data-testid="app-version" className="font-mono text-xs text-text-secondary">
                  {version ? `v${version}` : t('settings.versionLoading')}
                </span>
              </div>
              <div className="mt-2 flex items-center justify-between">
                <span className="text-xs text-text-secondary">{t('settings.autoUpdate')}</span>
                <button
                  type="button"
                  data-testid="auto-update"
                  title={t('settings.autoUpdate')}
                  aria-pressed={autoUpdate}
                  onClick={() => updateAutoUpdate(!autoUpdate)}
                  className={`relative h-6 w-11 rounded-full border p-0 transition-colors ${
                    autoUpdate ? 'border-accent bg-accent-dim' : 'border-border bg-bg-tertiary'
                  }`}
                >
                  <span
                    className={`absolute left-[2px] top-[2px] h-[18px] w-[18px] rounded-full transition-transform ${
                      autoUpdate ? 'translate-x-5 bg-accent' : 'bg-text-muted'
                    }`}
                  />
                </button>
              </div>
              <button
                type="button"
                data-testid="check-update"
                onClick={() => void checkForUpdates(true)}
                className="mt-2 w-full rounded border border-border bg-transparent py-1.5 text-xs text-text-secondary transition-colors hover:border-border-light hover:text-text-primary"
              >
                {t('settings.checkUpdate')}
              </button>
            </div>
          </Section>
          <Section label={t('settings.feedback')}>
            <div className="rounded border border-border bg-bg-tertiary/40 px-3 py-2.5">
              <div className="mb-2 text-xs text-text-secondary">{t('settings.feedbackDesc')}</div>
              <div className="flex items-center justify-between">
                <span className="select-text font-mono text-xs text-accent">{FEEDBACK_ADDRESS}</span>
                <button
                  type="button"
                  data-testid="feedback-copy"
                  onClick={copy}
                  className="rounded border border-border bg-transparent px-2 py-0.5 text-[11px] text-text-secondary hover:text-text-primary"
                >
                  {copied ? t('settings.feedbackCopied') : t('settings.feedbackCopy')}
                </button>
              </div>
            </div>
          </Section>
        </div>
        <div className="flex shrink-0 justify-end border-t border-border bg-bg-secondary px-4 py-3">
          <button
            type="button"
            data-testid="settings-close"
            onClick={closeSettings}
            className="rounded border-0 bg-accent px-4 py-1.5 text-xs text-on-accent hover:bg-accent/80"
          >
            {t('settings.close')}
          </button>
        </div>
      </div>
    </div>
  );
}
