import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph } from '../test/fixtures';
import { click, render, settle, type Rendered } from '../test/render';
import { TUTORIAL_SEEN_KEY, TutorialPrompt } from './TutorialPrompt';

const EXAMPLE = '/home/u/.lirn-gui/NUVEK Example Project';

let fake: FakePlatform;
let view: Rendered | null = null;

beforeEach(() => {
  setLanguage('en-US');
  window.localStorage.removeItem(TUTORIAL_SEEN_KEY);
  window.localStorage.removeItem('lirn-recent');
  useUiStore.setState({ ...uiStartFields, compareSource: 'x', activePanel: 'diff' });
  useRepositoryStore.setState(repositoryStartFields);
  fake = installFakePlatform({
    lirn_create_example_project: () => ({ path: EXAMPLE }),
    lirn_tree: () => graph([]),
    lirn_list_dir: () => ({ dir: '', entries: [] }),
  });
});

afterEach(async () => {
  await view?.unmount();
  view = null;
});

const mount = async () => {
  view = await render(<TutorialPrompt />);
  return view;
};

describe('tutorial prompt', () => {
  it.each([
    ['no answer', null, true],
    ['another value', 'yes', true],
    ['answered', '1', false],
  ])('with %s shows: %s', async (_name, stored, shown) => {
    if (stored !== null) {
      window.localStorage.setItem(TUTORIAL_SEEN_KEY, stored);
    }
    const v = await mount();
    expect(v.q('tutorial-prompt') !== null).toBe(shown);
  });

  it('"Not Now" remembers the answer', async () => {
    const v = await mount();
    await click(v.get('tutorial-no'));
    expect(v.q('tutorial-prompt')).toBeNull();
    expect(window.localStorage.getItem(TUTORIAL_SEEN_KEY)).toBe('1');
  });

  it('opens the example project on the version tree with nothing selected', async () => {
    const created = deferred<unknown>();
    fake.handlers.lirn_create_example_project = () => created.promise;
    const v = await mount();
    await click(v.get('tutorial-yes'));
    expect(v.get('tutorial-yes').textContent).toBe('Opening…');
    expect((v.get('tutorial-no') as HTMLButtonElement).disabled).toBe(true);
    await settle(() => created.resolve({ path: EXAMPLE }));
    expect(fake.callsOf('lirn_create_example_project')).toEqual([{}]);
    expect(useRepositoryStore.getState().repoPath).toBe(EXAMPLE);
    const ui = useUiStore.getState();
    expect([ui.activePanel, ui.activeSidebarTab, ui.compareSource, ui.selectedCommit]).toEqual(['tree', 'changes', null, null]);
    expect(v.q('tutorial-prompt')).toBeNull();
    expect(window.localStorage.getItem(TUTORIAL_SEEN_KEY)).toBe('1');
  });

  it('keeps the prompt with the backend text on failure, unremembered', async () => {
    fake.handlers.lirn_create_example_project = () => {
      throw 'refusing to recreate unexpected example path: /x';
    };
    const v = await mount();
    await click(v.get('tutorial-yes'));
    expect(v.get('tutorial-error').textContent).toBe('refusing to recreate unexpected example path: /x');
    expect((v.get('tutorial-yes') as HTMLButtonElement).disabled).toBe(false);
    expect(window.localStorage.getItem(TUTORIAL_SEEN_KEY)).toBeNull();
    await click(v.get('tutorial-no'));
    expect(v.q('tutorial-prompt')).toBeNull();
  });
});
