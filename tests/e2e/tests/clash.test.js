import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { closeMergeDialog, labelOf, makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

/** Opens the dialog merging "source" into "target", closing the one open first. */
async function openMerge(page) {
  if (await page.getByTestId('merge-dialog').isVisible()) {
    await closeMergeDialog(page);
  }
  await openMergeDialog(page);
}

describe('a file where the other line made a folder', { skip: missing ?? false }, () => {
  let h;
  let project;
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });
  async function start(base, target, source) {
    await h?.stop();
    if (project) {
      rmSync(project, { recursive: true, force: true });
    }
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    const sides = { base, target, source };
    const made = await makeMergeProject(h, 'clash', (side) => sides[side], { current: 'target' });
    project = made.project;
    await openProject(h.page, project);
    return made;
  }

  it('whatever the choices: the dialog shows the refusal in place of the cards', async () => {
    await start({ init: 'i\n' }, { dir: 'file\n' }, { 'dir/foo': 'foo\n' });
    const [target, source] = [await labelOf(h.page, 'target'), await labelOf(h.page, 'source')];
    await openMerge(h.page);
    const error = h.page.getByTestId('merge-error');
    await error.waitFor();
    assert.equal(await error.textContent(), `cannot merge: dir is a file in ${target} and a folder in ${source}`);
    assert.equal(await h.page.getByTestId('conflict-card').count(), 0);
    assert.equal(await h.page.getByTestId('merge-execute').isDisabled(), true);
  });

  it('by a choice: the card says the pick cannot merge where the click is, Execute waits, and the proposal merges', async () => {
    await start({ letters: 'a\n' }, { letters: 'b\n' }, { letters: null, 'letters/file': 'f\n' });
    const source = await labelOf(h.page, 'source');
    await openMerge(h.page);
    const card = h.page.locator('[data-testid="conflict-card"][data-path="letters"]');
    await card.waitFor();
    // The card says so before any choice, and marks the pane whose keeping clashes.
    assert.equal(
      await card.getByTestId('conflict-clash').locator('div').first().textContent(),
      `保留这个文件会与文件夹 letters/（属于 ${source}）冲突：请改用选中版本，或先在当前版本这条线上给这个文件改名。`,
    );
    assert.equal(await card.getByTestId('pane-ours').getAttribute('data-clash'), 'true');
    assert.equal(await card.getByTestId('pane-theirs').getAttribute('data-clash'), null);
    await h.page.getByTestId('merge-message').fill('keep the file');
    // The click that keeps the file is answered on the card, as what it will do.
    await card.getByTestId('pane-ours').click();
    const decision = card.locator('[data-testid="conflict-decision"][data-clash="true"]');
    await decision.waitFor();
    assert.equal(await decision.textContent(), `当前版本 — 无法这样合并：文件夹 letters/（属于 ${source}）占着这个文件要保留的位置`);
    assert.equal(await h.page.getByTestId('merge-execute').isDisabled(), true);
    assert.equal(
      await h.page.getByTestId('merge-footer-status').textContent(),
      `letters 无法这样合并：它与文件夹 letters/（属于 ${source}）冲突`,
    );
    assert.equal(readFileSync(join(project, 'letters'), 'utf8'), 'b\n');

    // The card's proposal clears it, and the merge takes the folder.
    await card.getByTestId('conflict-clash-use').click();
    await card.locator('[data-testid="conflict-decision"][data-decision="theirs"]:not([data-clash])').waitFor();
    assert.equal(await h.page.getByTestId('merge-execute').isDisabled(), false);
    await h.page.getByTestId('merge-execute').click();
    await h.page.getByTestId('merge-dialog').waitFor({ state: 'detached' });
    assert.equal(readFileSync(join(project, 'letters', 'file'), 'utf8'), 'f\n');
    assert.ok(existsSync(join(project, 'letters', 'file')));
  });
});
