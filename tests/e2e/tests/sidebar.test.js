import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startBackend } from '../lib/backend.js';
import { backendLacks, INVOKE, missingPrerequisite, startHarness } from '../lib/harness.js';
import { waitUntil } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_workdir_changed']));

// Backtracking and a version's change list arrive later than saving in some builds. The
// probe sends every required argument, so an argument check cannot hide a missing command.
async function lacks(cmd, args) {
  const backend = startBackend(INVOKE, process.env);
  try {
    const reply = await backend.call(cmd, { path: join(tmpdir(), 'nuvek-e2e-none'), ...args });
    return !reply.ok && String(reply.error).startsWith('not available in this build') ? `the backend does not offer ${cmd} yet` : null;
  } finally {
    backend.stop();
  }
}
const noBacktrack = missing ?? (await lacks('lirn_backtrack', { target: 'HEAD' }));
const noCommitChanges = missing ?? (await lacks('lirn_commit_changes', { hash: 'HEAD' }));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

describe('changes panel and version menu against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-sidebar-'));
    writeFileSync(join(project, 'a.txt'), 'first\n');
    h = await startHarness();
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('the changes panel lists the unsaved file and its Save button saves it', async () => {
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('change-row').filter({ hasText: 'a.txt' }).waitFor();
    assert.equal(await page.getByTestId('sidebar-tab-changes-badge').textContent(), '1');
    await shot(page, 'sidebar-changes-zh-dark');
    await page.getByTestId('changes-save').click();
    await page.getByTestId('save-message').fill('第一');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: '第一' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('changes-none').waitFor();
    assert.equal(await page.getByTestId('changes-save').isDisabled(), true);
  });

  it('a second save makes two versions', async () => {
    const { page } = h;
    writeFileSync(join(project, 'a.txt'), 'second\n');
    await page.getByTestId('change-row').filter({ hasText: 'a.txt' }).waitFor();
    await page.getByTestId('changes-save').click();
    await page.getByTestId('save-message').fill('第二');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: '第二' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('status-version').filter({ hasText: '版本 2' }).waitFor();
  });

  it('selecting a version shows its details in the Commit Info tab', { skip: noCommitChanges ?? false }, async () => {
    const { page } = h;
    // The tree shows the save once the new version is the current card and the unsaved-changes
    // card is gone: a click before that may land on the card that was there.
    await page.locator('[data-testid="version-card"][data-current="true"]').filter({ hasText: '第二' }).waitFor();
    await page.getByTestId('working-card').waitFor({ state: 'detached' });
    // The new card lies half below the canvas, where the pointer would have to reach it through
    // a scroll of the canvas itself; the fit brings it wholly into view, as a user would.
    await page.locator('.react-flow__controls-fitview').click();
    const card = page.getByTestId('version-card').filter({ hasText: '第二' });
    await waitUntil('the new card wholly in view', async () => {
      const [box, canvas] = await Promise.all([card.boundingBox(), page.getByTestId('version-tree-view').boundingBox()]);
      const seen = { box, canvas };
      return { ok: !!(box && canvas && box.y >= canvas.y && box.y + box.height <= canvas.y + canvas.height), seen };
    });
    await card.click();
    await page.getByTestId('commit-change-row').filter({ hasText: 'a.txt' }).waitFor();
    assert.equal(await page.getByTestId('commit-version-text').textContent(), '版本 2');
    assert.equal(await page.getByTestId('description-text').textContent(), '第二');
    await shot(page, 'sidebar-commit-zh-dark');
  });

  it('a right click on an older version backtracks to it', { skip: noBacktrack ?? false }, async () => {
    const { page } = h;
    const first = page.getByTestId('version-card').filter({ hasText: '第一' });
    // The canvas re-lays the cards out on every poll, so the card never counts as settled.
    await first.click({ button: 'right', force: true });
    await page.getByTestId('node-menu').waitFor();
    assert.equal(await page.getByTestId('ctx-header').textContent(), '版本 1');
    await shot(page, 'node-menu-zh-dark');
    await page.getByTestId('ctx-backtrack').click();
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
    await page.getByTestId('status-version').filter({ hasText: '版本 1' }).waitFor();
    assert.equal(readFileSync(join(project, 'a.txt'), 'utf8'), 'first\n');
    // The status bar follows the backtrack before the tree does.
    await page.locator('[data-testid="version-card"][data-current="true"]').filter({ hasText: '第一' }).waitFor();

    // The current version's backtrack entry is inactive; Escape closes the menu.
    await page.locator('[data-testid="version-card"][data-current="true"]').click({ button: 'right', force: true });
    assert.equal(await page.getByTestId('ctx-backtrack').getAttribute('aria-disabled'), 'true');
    await page.keyboard.press('Escape');
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
  });
});
