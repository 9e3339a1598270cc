import { useEffect, useRef, useState } from 'react';
import { useDialogFocus } from '../dialogs/useDialogFocus';
import { errorText, invokeCommand } from '../bridge/invokeCommand';
import { useTranslate } from '../i18n/useTranslate';
import { useRepositoryStore } from '../stores/repository';
import { useUiStore } from '../stores/ui';

export const TUTORIAL_SEEN_KEY = 'lirn-tutorial-prompt-seen';

/** Whether the prompt was answered; without local storage it counts as answered, so it never shows. */
function answered(): boolean {
  try {
    return window.localStorage.getItem(TUTORIAL_SEEN_KEY) === '1';
  } catch {
    return true;
  }
}

function remember(): void {
  try {
    window.localStorage.setItem(TUTORIAL_SEEN_KEY, '1');
  } catch {
    // Nothing to remember the answer in; the prompt was not shown without storage anyway.
  }
}

/** The first-start offer to open the example project; decides once per page load whether to show. */
export function TutorialPrompt() {
  const t = useTranslate();
  const [promptVisible, setPromptVisible] = useState(false);
  const [openingExample, setOpeningExample] = useState(false);
  const [promptError, setPromptError] = useState('');
  const panel = useRef<HTMLDivElement>(null);
  const noRef = useRef<() => void>(() => {});
  // Escape declines, as "No" does, unless the example is on its way.
  useDialogFocus(panel, { onEscape: () => noRef.current(), open: promptVisible });

  useEffect(() => {
    if (!answered()) {
      setPromptVisible(true);
    }
  }, []);

  if (!promptVisible) {
    return null;
  }

  const no = () => {
    remember();
    setPromptVisible(false);
  };
  noRef.current = openingExample ? () => {} : no;

  const yes = async () => {
    setOpeningExample(true);
    setPromptError('');
    try {
      const { path } = await invokeCommand('lirn_create_example_project');
      await useRepositoryStore.getState().openRepo(path);
      const ui = useUiStore.getState();
      ui.setActivePanel('tree');
      ui.setActiveSidebarTab('changes');
      ui.setCompareSource(null);
      ui.setSelectedCommit(null);
      remember();
      setPromptVisible(false);
    } catch (e) {
      setPromptError(errorText(e));
    } finally {
      setOpeningExample(false);
    }
  };

  return (
    <div data-testid="tutorial-overlay" className="fixed inset-0 z-50 bg-black/50">
      <div
        ref={panel}
        data-testid="tutorial-prompt"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tutorial-title"
        tabIndex={-1}
        className="absolute left-1/2 top-[22%] flex -translate-x-1/2 flex-col rounded-lg border border-border bg-bg-secondary shadow-2xl"
        style={{ width: 420, maxWidth: 'calc(100vw - 32px)' }}
      >
        <div className="px-5 pb-4 pt-5">
          <h2 id="tutorial-title" className="m-0 text-base font-semibold text-text-primary">
            {t('tutorialPrompt.title')}
          </h2>
          <div className="mt-2 text-sm leading-6 text-text-secondary">{t('tutorialPrompt.body')}</div>
          {promptError && (
            <div data-testid="tutorial-error" className="mt-2 select-text text-xs text-red">
              {promptError}
            </div>
          )}
        </div>
        <div className="flex justify-end gap-2 border-t border-border px-5 py-3">
          <button
            type="button"
            data-testid="tutorial-no"
            disabled={openingExample}
            onClick={no}
            className="rounded border border-border px-4 py-1.5 text-xs text-text-secondary hover:enabled:text-text-primary disabled:opacity-60"
          >
            {t('tutorialPrompt.no')}
          </button>
          <button
            type="button"
            data-testid="tutorial-yes"
            disabled={openingExample}
            onClick={() => void yes()}
            className="rounded bg-accent px-4 py-1.5 text-xs font-medium text-on-accent hover:enabled:bg-accent/80 disabled:opacity-60"
          >
            {openingExample ? t('tutorialPrompt.working') : t('tutorialPrompt.yes')}
          </button>
        </div>
      </div>
    </div>
  );
}
