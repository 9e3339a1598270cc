import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// Three thousand texts both lines changed; the first 18 in two places (lines 2 and 9), the rest
// in one, so the merge holds 3,018 conflicts.
const FILES = 3000;
const TWICE = 18;
const name = (i) => `data/file${String(i).padStart(4, '0')}.txt`;
function side(i, who) {
  const out = [];
  for (let k = 1; k <= 10; k++) {
    const changed = who !== 'base' && (k === 2 || (k === 9 && i < TWICE));
    out.push(changed ? `line ${k} of file ${i}, as the ${who} wrote it` : `line ${k} of file ${i}`);
  }
  return Buffer.from(`${out.join('\n')}\n`);
}

describe('files found by name in a merge of thousands', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 800 } });
    ({ project } = await makeMergeProject(h, 'findfiles', (who) =>
      Object.fromEntries(Array.from({ length: FILES }, (_, i) => [name(i), side(i, who)])),
    ));
    await openProject(h.page, project, { timeout: 60000 });
    await openMergeDialog(h.page);
    await h.page.getByTestId('conflict-card').first().waitFor({ timeout: 120000 });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const rows = () => h.page.getByTestId('merge-file-row').evaluateAll((all) => all.map((r) => r.dataset.path));
  const cardOf = (i) => h.page.locator(`[data-testid="conflict-card"][data-path="${name(i)}"]`);
  const row = (i) => h.page.locator(`[data-testid="merge-file-row"][data-path="${name(i)}"]`);

  it('counts files and conflicts apart, and shows 8 rows at 800 px', async () => {
    const { page } = h;
    assert.equal(await page.getByTestId('merge-summary').textContent(), '3,000 个文件有冲突（共 3,018 个冲突）· 0 个自动合并');
    assert.equal(await page.getByTestId('merge-footer-status').textContent(), '还有 3,000 个文件未处理');
    const list = await page.getByTestId('merge-file-list').boundingBox();
    assert.ok(list.height >= 8 * 22, `${list.height} px`);
  });

  it('finds a file by name, decides it there, and writes every file byte for byte', async () => {
    const { page } = h;
    const search = page.getByTestId('merge-file-search');

    // A file of two conflicts, partly then wholly decided by its blocks, found by its name.
    await search.fill('file0010');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="merge-file-row"]').length === 1);
    assert.deepEqual(await rows(), [name(10)]);
    const twice = cardOf(10);
    await twice.waitFor();
    assert.equal(await page.getByTestId('conflict-card').count(), 1);
    await twice.getByTestId('conflict-by-block').click();
    await twice.locator('[data-testid="conflict-block"][data-block="1"]').getByTestId('block-pick-theirs').click();
    assert.equal(await row(10).getByTestId('merge-file-row-word').textContent(), '1/2');
    await twice.locator('[data-testid="conflict-block"][data-block="0"]').getByTestId('block-pick-both').click();
    assert.equal(await row(10).getAttribute('data-decision'), 'blocks');

    // With the undecided filter: ten names hold "file050"; one decided by its source's pane.
    await page.getByTestId('merge-filter-undecided').check();
    await search.fill('FILE050');
    const fifty = Array.from({ length: 10 }, (_, k) => name(500 + k));
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="merge-file-row"]').length === n, fifty.length);
    assert.deepEqual(await rows(), fifty);
    await row(503).click();
    const found = cardOf(503);
    await found.waitFor();
    await found.getByTestId('pane-theirs').click();
    // Moving on lets the decided file go from the list.
    await row(504).click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="merge-file-row"]').length === n, fifty.length - 1);
    assert.deepEqual(await rows(), fifty.filter((p) => p !== name(503)));
    await search.fill('no such file');
    await page.getByTestId('merge-file-search-none').waitFor();
    assert.equal(await page.getByTestId('conflict-card').count(), 0);
    await search.fill('');
    await page.getByTestId('merge-filter-undecided').uncheck();

    // The rest keep the target's side.
    await page.getByTestId('merge-all-ours').click();
    await page.getByTestId('merge-all-confirm').click();
    await page.getByTestId('merge-message').fill('found by name');
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 180000 });

    const expected = (i) => {
      if (i === 10) {
        const oracle = mergeWithPicks(side(i, 'base'), side(i, 'target'), side(i, 'source'), ['both', 'theirs']);
        assert.equal(oracle.conflicts, 2);
        return oracle.bytes;
      }
      return side(i, i === 503 ? 'source' : 'target');
    };
    const wrong = [];
    for (let i = 0; i < FILES; i++) {
      if (!readFileSync(join(project, name(i))).equals(expected(i))) {
        wrong.push(name(i));
      }
    }
    assert.deepEqual(wrong, []);
  });
});
