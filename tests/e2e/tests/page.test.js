import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { UI_WAIT } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing = missingPrerequisite();
// Repository commands arrive in the backend family by family; until `lirn_init` and the
// status commands answer, the repository tests have nothing to drive.
const repoMissing = missing ?? (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_workdir_changed']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

async function waitForFile(path, predicate, timeoutMs = UI_WAIT) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (existsSync(path)) {
      const text = readFileSync(path, 'utf8');
      if (predicate(text)) {
        return text;
      }
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${path}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('start screen, language and theme', { skip: missing ?? false }, () => {
  let h;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    h = await startHarness();
  });
  after(() => h?.stop());

  it('starts in Chinese and dark with the start screen and no status bar', async () => {
    const { page } = h;
    await page.getByText('打开或初始化一个仓库以开始').waitFor();
    assert.equal(await page.getByTestId('status-bar').count(), 0);
    assert.equal(await page.getByTestId('toolbar-open').textContent(), '打开仓库');
    assert.equal(await page.getByTestId('recent-projects').count(), 0);
    await shot(page, 'start-zh-dark');
  });

  it('settings change language and appearance at once and persist them', async () => {
    const { page } = h;
    await page.getByTestId('open-settings').click();
    await page.getByTestId('app-version').filter({ hasText: 'v0.3.7' }).waitFor();
    await shot(page, 'settings-zh-dark');
    await page.getByTestId('lang-en-US').click();
    await page.getByTestId('mode-light').click();
    await page.getByTestId('accent-green').click();
    await page.getByText('Theme Color').waitFor();
    const file = join(h.home, '.lirn-gui', 'settings.json');
    const saved = JSON.parse(
      await waitForFile(file, (t) => t.includes('"light"') && t.includes('"green"') && t.includes('"en-US"')),
    );
    assert.equal(saved.language, 'en-US');
    await shot(page, 'settings-en-light');
    await page.getByTestId('settings-overlay').click({ position: { x: 5, y: 200 } });
    assert.equal(await page.getByTestId('settings-dialog').count(), 0);
    const bg = await page.evaluate(() => document.documentElement.style.getPropertyValue('--color-bg-primary'));
    assert.equal(bg, '#f8f9fb');
    await page.getByText('Open or initialize a repository to get started').waitFor();
    await shot(page, 'start-en-light');
  });

  it('after a reload the settings file and local storage agree', async () => {
    const { page } = h;
    await page.reload();
    await page.getByText('Initialize New').waitFor();
    const accent = await page.evaluate(() => document.documentElement.style.getPropertyValue('--color-accent'));
    // Green as the light palette draws it, still the colour of the status marks.
    assert.equal(accent, '#136c35');
  });
});

describe('an open repository', { skip: repoMissing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-project-'));
    h = await startHarness({ storage: { 'lirn-recent': JSON.stringify([project, '/nowhere/else']) } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.equal(init.ok, true, init.error);
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('opens from the recent list and shows the empty repository', async () => {
    const { page } = h;
    await page.getByTestId('recent-row').first().click();
    await page.getByTestId('status-bar').waitFor();
    assert.equal(await page.getByTestId('status-path').textContent(), project);
    await page.getByTestId('status-stats').filter({ hasText: '0 提交' }).waitFor();
    assert.equal(await page.getByTestId('status-version').textContent(), '暂无提交');
    await page.getByTestId('tab-tree').filter({ hasText: '0' }).waitFor();
    await page.getByTestId('status-clean').waitFor();
  });

  it('the poll shows a written file as a change', async () => {
    const { page } = h;
    writeFileSync(join(project, 'a.txt'), 'hello\n');
    await page.getByTestId('status-changes').filter({ hasText: '1 个变更' }).waitFor();
    const polls = h.calls.filter((c) => c.command === 'lirn_workdir_changed');
    assert.equal(polls[0].args.lastFingerprint, null);
    assert.match(String(polls.at(-1).args.lastFingerprint), /^\d+$/);
  });

  it('a saved version is numbered in the status bar', async () => {
    const { page } = h;
    const saved = await h.backend.call('lirn_save', { path: project, message: 'first' });
    assert.equal(saved.ok, true, saved.error);
    writeFileSync(join(project, 'b.txt'), 'second\n');
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 1' }).waitFor();
    await page.getByTestId('status-changes').filter({ hasText: '1 个变更' }).waitFor();
    await shot(page, 'repo-zh-dark');
  });

  it('a failing refresh shows its text until clicked', async () => {
    const { page } = h;
    rmSync(join(project, '.lirn'), { recursive: true, force: true });
    writeFileSync(join(project, 'c.txt'), 'third\n');
    const error = page.getByTestId('status-error');
    await error.filter({ hasText: 'not a lirn repository (.lirn/ not found)' }).waitFor();
    await shot(page, 'repo-error');
    await error.click();
    assert.equal(await error.count(), 0);
  });

  it('closing returns to the start screen with the project first in the list', async () => {
    const { page } = h;
    await page.getByTestId('close-repo').click();
    await page.getByTestId('start-screen').waitFor();
    assert.equal(await page.getByTestId('status-bar').count(), 0);
    assert.equal(await page.getByTestId('recent-row').first().textContent(), project);
  });
});
