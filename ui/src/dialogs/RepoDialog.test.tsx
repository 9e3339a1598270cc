import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph } from '../test/fixtures';
import { click, pressKey, render, settle, typeText, type Rendered } from '../test/render';
import { DEFAULT_IGNORE_TEMPLATE } from './ignoreTemplate';
import { RepoDialog } from './RepoDialog';

const EXISTS = 'repository already exists (.lirn/ found)';
const EXAMPLE = '/home/u/.lirn-gui/NUVEK Example Project';
let fake: FakePlatform;
let view: Rendered;
let picked: unknown = null;

beforeEach(async () => {
  setLanguage('en-US');
  localStorage.clear();
  picked = null;
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, error: 'old failure' });
  fake = installFakePlatform({
    lirn_init: (a) => ({ message: `Initialized empty LIRN repository in ${String(a.path)}` }),
    lirn_set_ignore: () => null,
    lirn_tree: () => graph([]),
    lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }),
    lirn_create_example_project: () => ({ path: EXAMPLE }),
    'plugin:dialog|open': () => (picked instanceof Error ? Promise.reject(picked.message) : picked),
  });
  view = await render(<RepoDialog />);
});

afterEach(async () => {
  await view.unmount();
});

const open = (mode?: 'open' | 'init') => settle(() => useUiStore.getState().openInitDialog(mode));
const submit = () => view.get('repo-submit') as HTMLButtonElement;
const repo = () => useRepositoryStore.getState();

describe('repository dialog', () => {
  it.each([
    ['open', 'Open Repository', 'Open', false],
    ['init', 'Initialize Repository', 'Initialize', true],
  ] as const)('opens in %s mode with its title, button and editor', async (mode, title, button, editor) => {
    await open(mode);
    expect(view.get('repo-dialog-title').textContent).toBe(title);
    expect(submit().textContent).toBe(button);
    expect(view.q('repo-rules') !== null).toBe(editor);
    expect(repo().error).toBeNull();
  });

  it('a blank folder text disables the submit and Enter does nothing', async () => {
    await open();
    await typeText(view.get('repo-path'), '   ');
    expect(submit().disabled).toBe(true);
    await pressKey(view.get('repo-path'), 'Enter');
    expect(repo().repoPath).toBe('');
    expect(useUiStore.getState().showInitDialog).toBe(true);
  });

  it.each([
    ['/work/p', '/work/p'],
    ['/work/p//', '/work/p'],
    ['/work/p/.lirn', '/work/p'],
    ['C:\\work\\p\\.lirn\\', 'C:\\work\\p'],
  ])('open mode opens %s as %s and closes', async (typed, opened) => {
    await open('open');
    await typeText(view.get('repo-path'), typed);
    await pressKey(view.get('repo-path'), 'Enter');
    expect(repo().repoPath).toBe(opened);
    expect(useUiStore.getState().showInitDialog).toBe(false);
    expect(fake.callsOf('lirn_init')).toHaveLength(0);
  });

  it.each([
    ['unchanged rules', null, [DEFAULT_IGNORE_TEMPLATE]],
    ['emptied rules', '', []],
    ['blank rules', '  \n  ', []],
    ['edited rules', ' *.tmp \n', [' *.tmp \n']],
  ])('init with %s', async (_what, rules, written) => {
    await open('init');
    await typeText(view.get('repo-path'), '/new');
    if (rules !== null) {
      await typeText(view.get('repo-rules'), rules);
    }
    await click(submit());
    expect(fake.callsOf('lirn_init')).toEqual([{ path: '/new' }]);
    expect(fake.callsOf('lirn_set_ignore').map((a) => a.content)).toEqual(written);
    expect(repo().repoPath).toBe('/new');
    expect(useUiStore.getState().showInitDialog).toBe(false);
  });

  it('init on an existing repository shows the text and stays open as it was', async () => {
    fake.handlers.lirn_init = () => Promise.reject(EXISTS);
    await open('init');
    await typeText(view.get('repo-path'), '/old');
    await click(submit());
    expect(view.get('repo-error').textContent).toBe(EXISTS);
    expect((view.get('repo-path') as HTMLInputElement).value).toBe('/old');
    expect(submit().disabled).toBe(false);
    expect(repo().error).toBe(EXISTS);
    expect(repo().repoPath).toBe('');
  });

  it('the example project replaces the open repository and resets the interface', async () => {
    await settle(() => repo().openRepo('/other'));
    await settle(() => {
      useUiStore.setState({ activePanel: 'diff', activeSidebarTab: 'files', compareSource: 'x', selectedCommit: 'y' });
    });
    await open();
    await click(view.get('repo-example'));
    expect(fake.callsOf('lirn_create_example_project')).toEqual([{}]);
    expect(repo().repoPath).toBe(EXAMPLE);
    expect(useUiStore.getState()).toMatchObject({
      activePanel: 'tree',
      activeSidebarTab: 'changes',
      compareSource: null,
      selectedCommit: null,
      showInitDialog: false,
    });
  });

  it('a failing example project shows its text and keeps the open repository', async () => {
    await settle(() => repo().openRepo('/other'));
    fake.handlers.lirn_create_example_project = () => Promise.reject('refusing to recreate unexpected example path: /x');
    await open();
    await click(view.get('repo-example'));
    expect(view.get('repo-error').textContent).toBe('refusing to recreate unexpected example path: /x');
    expect(repo().repoPath).toBe('/other');
  });

  it.each([
    ['a chosen folder replaces the text', '/picked', '/picked'],
    ['a cancelled picker changes nothing', null, '/typed'],
    ['a failing picker changes nothing', new Error('no dialog'), '/typed'],
  ])('browse: %s', async (_what, answer, text) => {
    picked = answer;
    await open();
    await typeText(view.get('repo-path'), '/typed');
    await click(view.get('repo-browse'));
    expect(fake.callsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: false } }]);
    expect((view.get('repo-path') as HTMLInputElement).value).toBe(text);
  });

  it('switching modes keeps folder and rules; reopening restores the template', async () => {
    await open('init');
    await typeText(view.get('repo-path'), '/keep');
    await typeText(view.get('repo-rules'), 'mine');
    await click(view.get('repo-mode-open'));
    expect(view.get('repo-dialog-title').textContent).toBe('Open Repository');
    await click(view.get('repo-mode-init'));
    expect((view.get('repo-rules') as HTMLTextAreaElement).value).toBe('mine');
    expect((view.get('repo-path') as HTMLInputElement).value).toBe('/keep');
    await click(view.get('repo-cancel'));
    await open('init');
    expect((view.get('repo-rules') as HTMLTextAreaElement).value).toBe(DEFAULT_IGNORE_TEMPLATE);
    expect((view.get('repo-path') as HTMLInputElement).value).toBe('');
  });

  it('a new requested mode while shown resets the dialog', async () => {
    await open('init');
    await typeText(view.get('repo-path'), '/typed');
    await open();
    expect(view.get('repo-dialog-title').textContent).toBe('Open Repository');
    expect((view.get('repo-path') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['Escape in the folder field', (v: Rendered) => pressKey(v.get('repo-path'), 'Escape')],
    ['the backdrop', (v: Rendered) => click(v.get('repo-dialog-overlay'))],
    ['cancel', (v: Rendered) => click(v.get('repo-cancel'))],
  ])('%s closes the dialog', async (_what, act) => {
    await open();
    await act(view);
    expect(useUiStore.getState().showInitDialog).toBe(false);
  });
});
