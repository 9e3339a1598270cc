import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { UI_WAIT } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_set_ignore', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_workdir_changed']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

// The template a new repository's ignore file starts with, exactly as the dialog offers it.
const TEMPLATE = [
  '# 依赖目录', 'node_modules/', '.pnp/', 'vendor/', '',
  '# 构建产物', 'dist/', 'build/', 'target/', 'out/', '*.exe', '*.dll', '*.so', '*.dylib', '',
  '# 运行时缓存 / 数据库', '*.log', '*.sqlite', '*.sqlite-shm', '*.sqlite-wal', '.cache/', '.tmp/', '',
  '# 编辑器 / 系统', '.vscode/', '.idea/', '.DS_Store', 'Thumbs.db',
].join('\n');

describe('repository and save dialogs against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-dialogs-'));
    writeFileSync(join(project, 'a.txt'), 'first\n');
    mkdirSync(join(project, 'node_modules'));
    writeFileSync(join(project, 'node_modules', 'dep.js'), 'ignored\n');
    h = await startHarness();
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('the start screen opens the repository dialog in init mode with the template', async () => {
    const { page } = h;
    await page.getByTestId('start-init').click();
    const dialog = page.getByTestId('repo-dialog');
    await dialog.waitFor();
    assert.equal(await page.getByTestId('repo-dialog-title').textContent(), '初始化仓库');
    assert.equal(await page.getByTestId('repo-rules').inputValue(), TEMPLATE);
    assert.equal(await page.getByTestId('repo-submit').isDisabled(), true);
    await shot(page, 'repo-dialog-init-zh-dark');
  });

  it('browse fills the folder from the picker', async () => {
    const { page } = h;
    h.nextPickedFolder = project;
    await page.getByTestId('repo-browse').click();
    await page.waitForFunction(
      (p) => document.querySelector('[data-testid="repo-path"]')?.value === p,
      project,
    );
  });

  it('initialising writes the template and opens the folder', async () => {
    const { page } = h;
    await page.getByTestId('repo-submit').click();
    await page.getByTestId('repo-dialog').waitFor({ state: 'detached' });
    await page.getByTestId('status-bar').waitFor();
    assert.equal(await page.getByTestId('status-path').textContent(), project);
    assert.equal(readFileSync(join(project, '.lirnignore'), 'utf8'), TEMPLATE);
    assert.ok(existsSync(join(project, '.lirn', 'objects')));
  });

  it('the poll reports the unsaved file and not the ignored folder', async () => {
    const { page } = h;
    await page.getByTestId('status-changes').filter({ hasText: '1 个变更' }).waitFor();
  });

  it('Ctrl+S opens the save dialog listing the change; saving shows the summary', async () => {
    const { page } = h;
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-dialog').waitFor();
    assert.equal(await page.getByTestId('save-info').getAttribute('data-info'), 'changes');
    assert.deepEqual(await page.getByTestId('save-row').allTextContents(), ['Na.txt']);
    await page.getByTestId('save-message').fill('第一个版本');
    await shot(page, 'save-dialog-zh-dark');
    await page.getByTestId('save-message').press('Enter');
    const summary = page.getByTestId('save-info').filter({ hasText: '个文件变更，说明：第一个版本' });
    await summary.waitFor();
    assert.match(await summary.textContent(), /^已保存到 [0-9a-f]{7}：1 个文件变更，说明：第一个版本$/);
    assert.equal(await page.getByTestId('save-close').textContent(), '关闭');
    await shot(page, 'save-dialog-summary-zh-dark');
    await page.getByTestId('save-close').click();
    await page.getByTestId('status-clean').waitFor();
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 1' }).waitFor();
  });

  it('a second save of a clean folder shows the refusal in the dialog', async () => {
    const { page } = h;
    await page.keyboard.press('Control+s');
    assert.equal(await page.getByTestId('save-info').getAttribute('data-info'), 'noChanges');
    assert.equal(await page.getByTestId('save-submit').isDisabled(), true);
    await page.getByTestId('save-message').press('Enter');
    await page
      .getByTestId('save-error')
      .filter({ hasText: 'nothing to save, working directory unchanged' })
      .waitFor();
    await page.getByTestId('save-message').press('Escape');
    await page.getByTestId('save-dialog').waitFor({ state: 'detached' });
  });

  it('a written file shows up through the poll and saves with the default message', async () => {
    const { page } = h;
    writeFileSync(join(project, 'b.txt'), 'second\n');
    await page.getByTestId('status-changes').filter({ hasText: '1 个变更' }).waitFor();
    await page.getByTestId('working-card').filter({ hasText: '1 个文件' }).waitFor();
    await shot(page, 'tree-working-zh-dark');
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-submit').click();
    await page.getByTestId('save-info').filter({ hasText: '说明：lirn save' }).waitFor();
    await page.getByTestId('save-dialog-overlay').click({ position: { x: 5, y: 300 } });
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 2' }).waitFor();
    await page.getByTestId('working-card').waitFor({ state: 'detached' });
    assert.deepEqual(await page.getByTestId('version-label').allTextContents(), ['版本 1', '版本 2']);
    assert.deepEqual(await page.getByTestId('version-message').allTextContents(), ['第一个版本', 'lirn save']);
    assert.equal(await page.locator('[data-testid="version-card"][data-current="true"]').count(), 1);
  });

  it('after a save the keyboard still reaches the dialog: Enter saves again, Escape closes', async () => {
    const { page } = h;
    writeFileSync(join(project, 'kb.txt'), 'keyboard\n');
    await page.getByTestId('status-changes').filter({ hasText: '1 个变更' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-dialog').waitFor();
    // Keys go to whatever holds the focus: no click on the field anywhere below.
    await page.keyboard.type('三');
    await page.keyboard.press('Enter');
    await page.getByTestId('save-info').filter({ hasText: '说明：三' }).waitFor();
    await page.keyboard.press('Enter');
    await page
      .getByTestId('save-error')
      .filter({ hasText: 'nothing to save, working directory unchanged' })
      .waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('save-dialog').waitFor({ state: 'detached' });
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 3' }).waitFor();
  });

  it('initialising the same folder again shows the refusal and keeps the dialog', async () => {
    const { page } = h;
    await page.getByTestId('switch-repo').click();
    await page.getByTestId('repo-mode-init').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-submit').click();
    await page.getByTestId('repo-error').filter({ hasText: 'repository already exists (.lirn/ found)' }).waitFor();
    assert.equal(await page.getByTestId('repo-dialog').count(), 1);
    await shot(page, 'repo-dialog-error-zh-dark');
    await page.getByTestId('repo-cancel').click();
  });

  it('after closing, the repository reopens through the dialog from its .lirn folder', async () => {
    const { page } = h;
    await page.getByTestId('close-repo').click();
    await page.getByTestId('start-screen').waitFor();
    await page.keyboard.press('Control+o');
    assert.equal(await page.getByTestId('repo-dialog-title').textContent(), '打开仓库');
    await page.getByTestId('repo-path').fill(join(project, '.lirn'));
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('status-bar').waitFor();
    assert.equal(await page.getByTestId('status-path').textContent(), project);
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 3' }).waitFor();
    await page.getByTestId('status-clean').waitFor();
  });

  it('in English and light the dialogs follow at once, and the settings file keeps the choice', async () => {
    const { page } = h;
    await page.getByTestId('open-settings').click();
    await page.getByTestId('lang-en-US').click();
    await page.getByTestId('mode-light').click();
    await page.getByTestId('settings-close').click();
    const file = join(h.home, '.lirn-gui', 'settings.json');
    for (const end = Date.now() + UI_WAIT; ; ) {
      const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
      if (text.includes('"en-US"') && text.includes('"light"')) {
        break;
      }
      assert.ok(Date.now() < end, 'settings were not written');
      await new Promise((r) => setTimeout(r, 50));
    }
    writeFileSync(join(project, 'c.txt'), 'third\n');
    await page.getByTestId('status-changes').filter({ hasText: '1 change' }).waitFor();
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-info').filter({ hasText: '1 file(s) changed' }).waitFor();
    await shot(page, 'save-dialog-en-light');
    await page.getByTestId('save-message').press('Escape');
    assert.deepEqual(await page.getByTestId('version-label').allTextContents(), ['Version 1', 'Version 2', 'Version 3']);
    await shot(page, 'tree-en-light');
    await page.getByTestId('switch-repo').click();
    await page.getByTestId('repo-mode-init').click();
    assert.equal(await page.getByTestId('repo-dialog-title').textContent(), 'Initialize Repository');
    await shot(page, 'repo-dialog-init-en-light');
    await page.getByTestId('repo-mode-open').click();
    await shot(page, 'repo-dialog-open-en-light');
    await page.getByTestId('repo-cancel').click();
  });

  it('the example project opens from the dialog', async () => {
    const { page } = h;
    await page.getByTestId('switch-repo').click();
    await page.getByTestId('repo-example').click();
    await page.getByTestId('repo-dialog').waitFor({ state: 'detached' });
    const path = await page.getByTestId('status-path').textContent();
    assert.equal(path, join(h.home, '.lirn-gui', 'NUVEK Example Project'));
    await page.getByTestId('tab-tree').filter({ hasText: '4' }).waitFor();
    await page.getByTestId('status-version').filter({ hasText: 'Current: Version' }).waitFor();
  });
});
