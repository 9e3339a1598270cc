import type { ReactNode } from 'react';
import { invokeCommand } from '../bridge/invokeCommand';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { useUiStore } from '../stores/ui';
import { CrossIcon, FolderIcon, GearIcon, SlidersIcon, SwitchIcon } from './icons';

/** Shows the folder in the system's file manager; a failure is dropped on purpose. */
export function openFolder(path: string): void {
  invokeCommand('lirn_open_folder', { path }).catch(() => {});
}

/** The folder's own name, the last part of its path. */
function projectName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

function IconButton(props: {
  title: string;
  label?: string;
  danger?: boolean;
  onClick: () => void;
  children: ReactNode;
  testId: string;
}) {
  const hover = props.danger
    ? 'hover:border-red/50 hover:text-red'
    : 'hover:border-border-light hover:text-text-secondary';
  return (
    <button
      type="button"
      title={props.title}
      aria-label={props.label}
      data-testid={props.testId}
      onClick={props.onClick}
      className={`flex h-7 w-7 items-center justify-center rounded-md border border-border bg-transparent text-text-muted transition-colors ${hover}`}
    >
      {props.children}
    </button>
  );
}

export function Toolbar() {
  const t = useTranslate();
  const repoPath = useRepositoryStore((s) => s.repoPath);
  const closeRepo = useRepositoryStore((s) => s.closeRepo);
  const openInitDialog = useUiStore((s) => s.openInitDialog);
  const resetProjectUi = useUiStore((s) => s.resetProjectUi);
  const openProjectSettings = useUiStore((s) => s.openProjectSettings);
  const openSettings = useSettingsStore((s) => s.openSettings);

  return (
    <div
      data-testid="toolbar"
      className="flex h-11 shrink-0 items-center border-b border-border bg-bg-secondary px-3"
    >
      <div role="img" aria-label={t('app.name')} className="wordmark mr-4 h-6 w-[82px] shrink-0" />
      {/* The page's one top-level heading names the open project; the start screen has its own. */}
      {repoPath && <h1 className="sr-only">{projectName(repoPath)}</h1>}
      {repoPath ? (
        <div className="flex items-center gap-2">
          <IconButton testId="open-folder" title={t('toolbar.openFolder')} onClick={() => openFolder(repoPath)}>
            <FolderIcon />
          </IconButton>
          <IconButton
            testId="switch-repo"
            title={t('toolbar.switchRepo')}
            label={t('toolbar.switchRepo')}
            onClick={() => openInitDialog('open')}
          >
            <SwitchIcon />
          </IconButton>
          <IconButton
            testId="close-repo"
            title={t('toolbar.closeRepo')}
            label={t('toolbar.closeRepo')}
            danger
            onClick={() => {
              resetProjectUi();
              closeRepo();
            }}
          >
            <CrossIcon />
          </IconButton>
          <IconButton testId="project-settings" title={t('toolbar.projectSettings')} onClick={openProjectSettings}>
            <SlidersIcon />
          </IconButton>
        </div>
      ) : (
        <button
          type="button"
          data-testid="toolbar-open"
          onClick={() => openInitDialog()}
          className="rounded-md border border-accent/40 bg-accent/20 px-3 py-1 text-xs text-accent transition-colors hover:bg-accent/30"
        >
          {t('toolbar.open')}
        </button>
      )}
      <div className="flex-1" />
      <div className="mr-2">
        <IconButton testId="open-settings" title={t('toolbar.settings')} onClick={openSettings}>
          <GearIcon />
        </IconButton>
      </div>
    </div>
  );
}
