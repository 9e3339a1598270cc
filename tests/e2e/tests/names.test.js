import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { labelOf, makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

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
    const sides = { base, target, source };
    const made = await makeMergeProject(h, 'names', (side) => sides[side], { current: 'target' });
    project = made.project;
    await openProject(h.page, project);
    // Both lines may be saved within one second: the graph's own labels say which is which.
    made.targetLabel = await labelOf(h.page, 'target');
    made.sourceLabel = await labelOf(h.page, 'source');
    await openMergeDialog(h.page);
    return made;
  }

  it('in the header from the start, and in the footer once every conflict is decided', async () => {
    const made = await openMerge({ 'notes.txt': 'a\n' }, { 'notes.txt': 'b\n' }, { 'notes.txt': 'c\n' });
    assert.match(made.sourceLabel + made.targetLabel, /^版本 [23]版本 [23]$/);
    assert.equal(await h.page.getByTestId('merge-versions').textContent(), `${made.sourceLabel} 合并到 ${made.targetLabel}`);
    // Under the title, on the line of the counts.
    const [names, counts] = [await h.page.getByTestId('merge-versions').boundingBox(), await h.page.getByTestId('merge-summary').boundingBox()];
    assert.ok(Math.abs(names.y - counts.y) < 4 && names.x + names.width <= counts.x, JSON.stringify({ names, counts }));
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

  it('in the refusal of the preview, and on the card of a pick the merge would refuse', async () => {
    let made = await openMerge({ init: 'i\n' }, { dir: 'file\n' }, { 'dir/foo': 'foo\n' });
    const error = h.page.getByTestId('merge-error');
    await error.waitFor();
    assert.equal(await error.textContent(), `cannot merge: dir is a file in ${made.targetLabel} and a folder in ${made.sourceLabel}`);

    made = await openMerge({ letters: 'a\n' }, { letters: 'b\n' }, { letters: null, 'letters/file': 'f\n' });
    const card = h.page.locator('[data-testid="conflict-card"][data-path="letters"]');
    await card.waitFor();
    await card.getByTestId('pane-ours').click();
    const stated = card.locator('[data-testid="conflict-decision"][data-clash="true"]');
    await stated.waitFor();
    assert.equal(await stated.textContent(), `当前版本 — 无法这样合并：文件夹 letters/（属于 ${made.sourceLabel}）占着这个文件要保留的位置`);
  });
});
