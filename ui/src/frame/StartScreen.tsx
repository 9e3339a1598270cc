import { useTranslate } from '../i18n/useTranslate';
import { removeRecentFolder } from '../stores/recent';
import { useRepositoryStore } from '../stores/repository';
import { useStartFolderStore } from '../stores/startFolder';
import { useUiStore } from '../stores/ui';
import { CrossIcon, FolderIcon } from './icons';

const SHOWN_RECENT = 3;

export function StartScreen(props: { recent: string[]; onRecentChanged: () => void }) {
  const t = useTranslate();
  const openInitDialog = useUiStore((s) => s.openInitDialog);
  const openRepo = useRepositoryStore((s) => s.openRepo);
  const error = useStartFolderStore((s) => s.error);
  const clearError = useStartFolderStore((s) => s.clearError);

  return (
    <div data-testid="start-screen" className="h-full overflow-y-auto">
      <div className="flex flex-col items-center px-6 pb-8" style={{ paddingTop: '15vh' }}>
        <div className="mb-8 text-center">
          <h1 className="m-0 font-mono text-4xl font-bold text-text-muted">{t('empty.title')}</h1>
          <p className="mb-0 mt-3 text-sm text-text-muted">{t('empty.hint')}</p>
        </div>
        <div className="flex flex-wrap justify-center gap-3">
          <button
            type="button"
            data-testid="start-init"
            onClick={() => openInitDialog('init')}
            className="rounded-md border border-border bg-bg-secondary px-4 py-2 text-sm text-text-secondary transition-colors hover:border-border-light hover:bg-bg-hover hover:text-text-primary"
          >
            {t('empty.initRepo')}
          </button>
          <button
            type="button"
            data-testid="start-open"
            onClick={() => openInitDialog('open')}
            className="rounded-md border-0 bg-accent px-4 py-2 text-sm text-on-accent transition-colors hover:bg-accent/80"
          >
            {t('empty.openRepo')}
          </button>
        </div>
        {error && (
          <div
            data-testid="start-error"
            role="alert"
            onClick={clearError}
            className="mt-6 max-w-md cursor-pointer break-all text-center text-sm text-red"
          >
            {error}
          </div>
        )}
        {props.recent.length > 0 && (
          <div data-testid="recent-projects" className="mt-8 w-full max-w-md">
            <div className="mb-3 text-xs font-medium uppercase tracking-wide text-text-muted">
              {t('empty.recentProjects')}
            </div>
            <div className="flex flex-col gap-1.5">
              {props.recent.slice(0, SHOWN_RECENT).map((path) => (
                <div
                  key={path}
                  data-testid="recent-row"
                  onClick={() => void openRepo(path)}
                  className="group flex cursor-pointer items-center gap-2 rounded-md border border-border bg-bg-secondary px-3 py-2 transition-colors hover:border-border-light hover:bg-bg-hover"
                >
                  <span className="shrink-0 text-text-muted">
                    <FolderIcon size={16} />
                  </span>
                  <span className="min-w-0 flex-1 truncate text-sm text-text-secondary group-hover:text-text-primary">
                    {path}
                  </span>
                  <button
                    type="button"
                    title="Remove"
                    data-testid="recent-remove"
                    onClick={(e) => {
                      e.stopPropagation();
                      removeRecentFolder(path);
                      props.onRecentChanged();
                    }}
                    className="flex shrink-0 items-center rounded border-0 bg-transparent p-1 text-text-muted opacity-0 transition-opacity hover:bg-red-dim hover:text-red group-hover:opacity-100"
                  >
                    <CrossIcon size={12} />
                  </button>
                </div>
              ))}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
