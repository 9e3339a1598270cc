import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_workdir_changed', 'lirn_backtrack']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

describe('changes panel and version menu against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-sidebar-'));
    writeFileSync(join(project, 'a.txt'), 'first\n');
    h = await startHarness({ storage: { 'lirn-lang': 'en-US' } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('the changes panel lists the unsaved file and its Save button saves it', async () => {
    const { page } = h;
    await page.keyboard.press('Control+o');
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('change-row').filter({ hasText: 'a.txt' }).waitFor({ timeout: 6000 });
    assert.equal(await page.getByTestId('sidebar-tab-changes-badge').textContent(), '1');
    await shot(page, 'sidebar-changes-en-dark');
    await page.getByTestId('changes-save').click();
    await page.getByTestId('save-message').fill('one');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: 'message: one' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('changes-none').waitFor();
    assert.equal(await page.getByTestId('changes-save').isDisabled(), true);
  });

  it('a right click on an older version backtracks to it', async () => {
    const { page } = h;
    writeFileSync(join(project, 'a.txt'), 'second\n');
    await page.getByTestId('change-row').filter({ hasText: 'a.txt' }).waitFor({ timeout: 6000 });
    await page.getByTestId('changes-save').click();
    await page.getByTestId('save-message').fill('two');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: 'message: two' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('status-version').filter({ hasText: 'Version 2' }).waitFor();

    const first = page.getByTestId('version-card').filter({ hasText: 'one' });
    await first.click({ button: 'right' });
    await page.getByTestId('node-menu').waitFor();
    assert.equal(await page.getByTestId('ctx-header').textContent(), 'Version 1');
    await shot(page, 'node-menu-en-dark');
    await page.getByTestId('ctx-backtrack').click();
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
    await page.getByTestId('status-version').filter({ hasText: 'Version 1' }).waitFor({ timeout: 6000 });
    assert.equal(readFileSync(join(project, 'a.txt'), 'utf8'), 'first\n');

    // The current version's backtrack entry is inactive; Escape closes the menu.
    await page.locator('[data-testid="version-card"][data-current="true"]').click({ button: 'right' });
    assert.equal(await page.getByTestId('ctx-backtrack').getAttribute('aria-disabled'), 'true');
    await page.keyboard.press('Escape');
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
  });

  it('selecting a version shows its details in the Commit Info tab', async () => {
    const { page } = h;
    await page.getByTestId('version-card').filter({ hasText: 'two' }).click();
    await page.getByTestId('commit-change-row').filter({ hasText: 'a.txt' }).waitFor({ timeout: 6000 });
    assert.equal(await page.getByTestId('commit-version-text').textContent(), 'Version 2');
    assert.equal(await page.getByTestId('description-text').textContent(), 'two');
    await shot(page, 'sidebar-commit-en-dark');
  });
});
