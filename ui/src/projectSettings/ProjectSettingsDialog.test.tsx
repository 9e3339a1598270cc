import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../i18n/translate';
import { repositoryStartFields, useRepositoryStore } from '../stores/repository';
import { uiStartFields, useUiStore } from '../stores/ui';
import { installFakePlatform, type FakePlatform } from '../test/fakePlatform';
import { graph, status } from '../test/fixtures';
import { click, render, settle, type Rendered } from '../test/render';
import { ProjectSettingsDialog } from './ProjectSettingsDialog';

const emptyRepoHealth = {
  ok: false,
  current_hash: '',
  current_valid: false,
  commit_count: 0,
  object_count: 0,
  reachable_object_count: 0,
  missing_objects: [],
  broken_objects: [],
  suggested_current: null,
  issues: [{ severity: 'warning', message: 'CURRENT is empty; status will treat the repository as having no head', object: null }],
};
const maintenance = {
  object_count: 3,
  total_size: 10,
  total_size_display: '10 B',
  reachable_object_count: 3,
  unreachable_object_count: 0,
  unreachable_size: 0,
  unreachable_size_display: '0 B',
  largest_objects: [],
  large_workdir_files: [],
};

let fake: FakePlatform;
let view: Rendered;

beforeEach(async () => {
  setLanguage('en-US');
  useUiStore.setState(uiStartFields);
  useRepositoryStore.setState({ ...repositoryStartFields, repoPath: '/home/u/site' });
  fake = installFakePlatform({
    lirn_get_ignore: () => '',
    lirn_set_ignore: () => null,
    lirn_fsck: () => emptyRepoHealth,
    lirn_repo_maintenance: () => maintenance,
    lirn_operation_log: () => [],
    lirn_repair_current: () => {
      throw 'no valid commit found to repair CURRENT';
    },
    lirn_backup_repo: () => '4 files, 0.0 MB',
    lirn_status: () => status(''),
    lirn_tree: () => graph([]),
    'plugin:dialog|save': () => '/tmp/site.zip',
  });
  view = await render(<ProjectSettingsDialog />);
});

afterEach(async () => {
  await view.unmount();
  vi.useRealTimers();
});

const open = () => settle(() => useUiStore.getState().openProjectSettings());

describe('project settings dialog', () => {
  it('loads rules and diagnostics; a failed repair shows its text and keeps the report', async () => {
    await open();
    const editor = view.get('rules-editor') as HTMLTextAreaElement;
    expect(editor.placeholder).toBe('node_modules\ndist\nnative/build\n*.log');
    expect(view.get('health-state').textContent).toBe('Needs attention');
    expect(view.get('issues').textContent).toContain('CURRENT is empty');
    expect((view.get('gc') as HTMLButtonElement).disabled).toBe(true);
    await click(view.get('repair-current'));
    expect(view.get('project-settings-error').textContent).toBe('no valid commit found to repair CURRENT');
    expect(view.get('health-state').textContent).toBe('Needs attention');
  });

  it('offers the dated backup name and reports the archive', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(Date.UTC(2026, 11, 31, 23, 0)));
    await open();
    fake.handlers.lirn_operation_log = () => [{ timestamp: 1, action: 'backup_repo', detail: '/tmp/site.zip (4 files)', ok: true }];
    await click(view.get('backup'));
    expect(fake.callsOf('plugin:dialog|save')[0]).toEqual({
      options: { defaultPath: 'site-lirn-backup-20261231.zip', filters: [{ name: 'Zip', extensions: ['zip'] }] },
    });
    expect(view.get('backup-done').textContent).toBe('Backed up to /tmp/site.zip (4 files, 0.0 MB)');
    expect(view.all('log-entry')).toHaveLength(1);
  });

  it('saves the rules with Ctrl+S in the editor and closes', async () => {
    await open();
    await click(view.get('preset-binary'));
    const editor = view.get('rules-editor');
    await settle(() => editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'S', ctrlKey: true, bubbles: true, cancelable: true })));
    expect(fake.callsOf('lirn_set_ignore')).toEqual([{ path: '/home/u/site', content: '\n*.bin\n*.zip\n*.7z\n*.mp4\n*.iso' }]);
    expect(useUiStore.getState().showProjectSettings).toBe(false);
  });

  it('ignores a rules reply that arrives after closing', async () => {
    let reply!: (text: string) => void;
    fake.handlers.lirn_get_ignore = () => new Promise<string>((r) => (reply = r));
    await open();
    await click(view.get('project-settings-overlay'));
    fake.handlers.lirn_get_ignore = () => {
      throw 'IO error: denied';
    };
    await open();
    await settle(() => reply('late'));
    expect((view.get('rules-editor') as HTMLTextAreaElement).value).toBe('');
    expect(view.get('project-settings-error').textContent).toBe('IO error: denied');
  });
});
