import { useEffect, useRef, useState } from 'react';
import { useTranslate } from '../i18n/useTranslate';
import { pickFolder } from '../platform/framework';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore, type InitDialogMode } from '../stores/ui';
import { DEFAULT_IGNORE_TEMPLATE } from './ignoreTemplate';
import { ErrorLine, Modal, ModalFooter, ModalTitle, primaryButton, SECONDARY_BUTTON } from './Modal';
import { canSubmitFolder, openExampleProject, submitRepoFolder } from './repoDialogActions';

export function RepoDialog() {
  const show = useUiStore((s) => s.showInitDialog);
  const mode = useUiStore((s) => s.initDialogMode);
  // Unmounted while hidden and remounted when the requested mode changes: both start afresh.
  return show ? <RepoPanel key={mode} initialMode={mode} /> : null;
}

function ModeButton(props: { active: boolean; onClick: () => void; label: string; testId: string }) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      data-active={props.active ? 'true' : 'false'}
      onClick={props.onClick}
      className={`rounded border px-3 py-1.5 text-xs transition-colors ${
        props.active ? 'border-accent bg-accent-dim text-accent' : 'border-border bg-transparent text-text-muted'
      }`}
    >
      {props.label}
    </button>
  );
}

function RepoPanel(props: { initialMode: InitDialogMode }) {
  const t = useTranslate();
  const closeInitDialog = useUiStore((s) => s.closeInitDialog);
  const [mode, setMode] = useState<InitDialogMode>(props.initialMode);
  const [path, setPath] = useState('');
  const [rules, setRules] = useState(DEFAULT_IGNORE_TEMPLATE);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  // A request outliving its panel still reaches the store, but must not close a later one.
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    useRepositoryStore.getState().clearError();
    return () => {
      mounted.current = false;
    };
  }, []);

  const finish = (failure: string) => {
    if (!mounted.current) {
      return;
    }
    setWorking(false);
    if (failure) {
      setError(failure);
    } else {
      closeInitDialog();
    }
  };

  const submit = async () => {
    if (working || !canSubmitFolder(path)) {
      return;
    }
    setWorking(true);
    setError('');
    finish(await submitRepoFolder(mode, path, rules));
  };

  const example = async () => {
    if (working) {
      return;
    }
    setWorking(true);
    setError('');
    finish(await openExampleProject());
  };

  const browse = () => {
    pickFolder().then(
      (chosen) => {
        if (chosen && mounted.current) {
          setPath(chosen);
        }
      },
      () => {},
    );
  };

  return (
    <Modal width={520} topPercent={15} onBackdrop={closeInitDialog} testId="repo-dialog">
      <ModalTitle testId="repo-dialog-title">{mode === 'open' ? t('init.title.open') : t('init.title.init')}</ModalTitle>
      <div className="flex items-center gap-2 px-4 pb-3">
        <ModeButton testId="repo-mode-open" active={mode === 'open'} onClick={() => setMode('open')} label={t('init.openExisting')} />
        <ModeButton testId="repo-mode-init" active={mode === 'init'} onClick={() => setMode('init')} label={t('init.initNew')} />
        <button
          type="button"
          data-testid="repo-example"
          disabled={working}
          onClick={() => void example()}
          className="ml-auto rounded border border-green/35 bg-green-dim px-3 py-1.5 text-xs text-green disabled:cursor-not-allowed disabled:opacity-50"
        >
          {working ? t('init.working') : t('init.openExample')}
        </button>
      </div>
      <div className="flex gap-2 px-4 pb-3">
        <input
          data-testid="repo-path"
          type="text"
          value={path}
          disabled={working}
          autoFocus
          spellCheck={false}
          placeholder={t('init.placeholder')}
          onChange={(e) => setPath(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              closeInitDialog();
            }
          }}
          className="min-w-0 flex-1 rounded border border-border bg-bg-tertiary px-3 py-2 font-mono text-xs text-text-primary outline-none placeholder:text-text-muted focus:border-accent"
        />
        <button type="button" data-testid="repo-browse" disabled={working} onClick={browse} className={SECONDARY_BUTTON}>
          {t('init.browse')}
        </button>
      </div>
      {mode === 'init' && (
        <div className="px-4 pb-3">
          <div className="text-xs text-text-secondary">{t('init.ignoreSection')}</div>
          <div className="mb-2 mt-0.5 text-[10px] text-text-muted">{t('init.ignoreHint')}</div>
          <textarea
            data-testid="repo-rules"
            value={rules}
            disabled={working}
            spellCheck={false}
            onChange={(e) => setRules(e.target.value)}
            className="h-40 w-full resize-none rounded border border-border bg-bg-tertiary px-3 py-2 font-mono text-xs text-text-primary outline-none focus:border-accent"
          />
        </div>
      )}
      <ErrorLine text={error} testId="repo-error" />
      <ModalFooter>
        <button type="button" data-testid="repo-cancel" onClick={closeInitDialog} className={SECONDARY_BUTTON}>
          {t('init.cancel')}
        </button>
        <button
          type="button"
          data-testid="repo-submit"
          disabled={working || !canSubmitFolder(path)}
          onClick={() => void submit()}
          className={primaryButton('bg-accent hover:enabled:bg-accent/80')}
        >
          {working ? t('init.working') : mode === 'open' ? t('init.open') : t('init.init')}
        </button>
      </ModalFooter>
    </Modal>
  );
}
