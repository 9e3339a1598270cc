import { afterEach, beforeEach, expect, it } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { useSettingsStore } from '../stores/settings';
import { deferred, installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, node, status } from '../test/fixtures';
import { render, settle, type Rendered } from '../test/render';
import { StatusBar } from './StatusBar';

const before = graph([node('aaaa1', 1, [], [], { is_current: true })], 'aaaa1');
const after = graph([node('aaaa1', 1, ['x'], ['mmmm1']), node('mmmm1', 2, ['aaaa1'], [], { is_current: true })], 'mmmm1');

let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  fake = installFakePlatform({ lirn_list_dir: (a) => ({ dir: a.dir, entries: [] }) });
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/p', tree: before, currentHash: 'aaaa1', status: status('aaaa1') });
  view = await render(<StatusBar />);
});

afterEach(async () => {
  await view.unmount();
});

it.each([
  ['en-US', 'merge', 'Current: Version 1', 'Current: Version 2'],
  ['zh-CN', 'merge', '当前：版本 1', '当前：版本 2'],
  ['en-US', 'save', 'Current: Version 1', 'Current: Version 2'],
])('in %s, names the current version while a %s finishes, never an unknown one', async (lang, act, was, now) => {
  await settle(() => {
    setLanguage(lang);
    useSettingsStore.setState({ language: lang });
  });
  const tree = deferred<unknown>();
  fake.handlers.lirn_merge = () => ({ hash: 'mmmm1', shortHash: 'mmmm1', message: 'm', fastForward: false, alreadyMerged: false, status: status('mmmm1') });
  fake.handlers.lirn_save = () => ({ hash: 'mmmm1', status: status('mmmm1') });
  fake.handlers.lirn_tree = () => tree.promise;
  const seen = new Set<string>();
  const bar = view.get('status-bar');
  const watch = new MutationObserver(() => seen.add(bar.querySelector('[data-testid="status-version"]')?.textContent ?? ''));
  watch.observe(bar, { subtree: true, childList: true, characterData: true });
  let merging!: Promise<unknown>;
  await settle(() => {
    const repo = useRepositoryStore.getState();
    merging = act === 'merge' ? repo.executeMerge('s', 't', [], 'm') : repo.save('m');
  });
  expect(view.get('status-version').textContent).toBe(was);
  await settle(() => tree.resolve(after));
  await settle(() => merging);
  watch.disconnect();
  expect(view.get('status-version').textContent).toBe(now);
  expect([...seen].filter((text) => text !== was && text !== now)).toEqual([]);
});
