import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

/**
 * A project of three versions: a base (version 1), then `target` (version 2) and `source`
 * (version 3) each saved over it (a null content removes the file). The target is current.
 * Returns the project and the short ids of the two lines' versions.
 */
async function makeProject(h, base, target, source) {
  const project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-names-'));
  const call = async (cmd, args) => {
    const reply = await h.backend.call(cmd, { path: project, ...args });
    assert.ok(reply.ok, `${cmd}: ${reply.error}`);
    return reply.value;
  };
  const write = (files) => {
    for (const [name, content] of Object.entries(files)) {
      const path = join(project, name);
      if (content === null) {
        rmSync(path, { recursive: true, force: true });
      } else {
        mkdirSync(join(path, '..'), { recursive: true });
        writeFileSync(path, content);
      }
    }
  };
  await call('lirn_init', {});
  write(base);
  const saved = await call('lirn_save', { message: 'base' });
  write(target);
  const ours = await call('lirn_save', { message: 'target' });
  await call('lirn_backtrack', { target: saved.hash, allowDirty: false });
  write(source);
  const theirs = await call('lirn_save', { message: 'source' });
  await call('lirn_backtrack', { target: ours.hash, allowDirty: false });
  return { project, target: ours.hash.slice(0, 7), source: theirs.hash.slice(0, 7) };
}

describe('the merge dialog names versions as the graph does', { skip: missing ?? false }, () => {
  let h;
  let project;
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  /**
   * Opens a fresh window on a new project and the dialog merging "source" into "target". The page
   * speaks its default language, Chinese.
   */
  async function openMerge(base, target, source) {
    await h?.stop();
    if (project) {
      rmSync(project, { recursive: true, force: true });
    }
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    const made = await makeProject(h, base, target, source);
    project = made.project;
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
    await card('source').waitFor();
    await card('source').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    // Both lines may be saved within one second: the graph's own labels say which is which.
    const label = async (message) => (await card(message).getByTestId('version-label').textContent()).trim();
    made.targetLabel = await label('target');
    made.sourceLabel = await label('source');
    await card('target').click({ button: 'right', force: true });
    await page.getByTestId('ctx-merge').click();
    return made;
  }

  it('in the footer, once every conflict is decided', async () => {
    const made = await openMerge({ 'notes.txt': 'a\n' }, { 'notes.txt': 'b\n' }, { 'notes.txt': 'c\n' });
    assert.match(made.sourceLabel + made.targetLabel, /^版本 [23]版本 [23]$/);
    const card = h.page.locator('[data-testid="conflict-card"][data-path="notes.txt"]');
    await card.waitFor();
    await card.getByTestId('pane-theirs').click();
    await card.locator('[data-testid="conflict-decision"][data-decision="theirs"]').waitFor();
    // Without a description the footer says that is missing instead.
    await h.page.getByTestId('merge-message').fill('named');
    assert.equal(
      await h.page.getByTestId('merge-footer-status').textContent(),
      `${made.sourceLabel}（${made.source}） → ${made.targetLabel}（${made.target}）`,
    );
  });

  it('in the refusals of the preview and of the merge', async () => {
    let made = await openMerge({ init: 'i\n' }, { dir: 'file\n' }, { 'dir/foo': 'foo\n' });
    const error = h.page.getByTestId('merge-error');
    await error.waitFor();
    assert.equal(await error.textContent(), `cannot merge: dir is a file in ${made.targetLabel} and a folder in ${made.sourceLabel}`);

    made = await openMerge({ letters: 'a\n' }, { letters: 'b\n' }, { letters: null, 'letters/file': 'f\n' });
    const card = h.page.locator('[data-testid="conflict-card"][data-path="letters"]');
    await card.waitFor();
    await card.getByTestId('pane-ours').click();
    await h.page.getByTestId('merge-message').fill('keep the file');
    await h.page.getByTestId('merge-execute').click();
    const refused = h.page.getByTestId('merge-error');
    await refused.waitFor();
    assert.equal(await refused.textContent(), `cannot merge: keeping letters as a file clashes with the folder letters/ of ${made.sourceLabel}`);
  });
});
