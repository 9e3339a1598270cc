import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ?? (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_diff']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

// More changed files than a comparison sends whole: the listing names them all, but only the
// first ones in path order come with their contents.
const FILES = 600;
const name = (i) => `f${String(i).padStart(3, '0')}.txt`;
const text = (i, version) => `first ${i}\nsecond ${i}\n${version === 1 ? 'third' : 'changed'} ${i}\nfourth ${i}\n`;

describe('comparing two versions that differ in many files, against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  let versions;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-diff-'));
    mkdirSync(join(project, 'src'));
    h = await startHarness({ viewport: { width: 1100, height: 700 } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    for (const version of [1, 2]) {
      for (let i = 0; i < FILES; i++) {
        writeFileSync(join(project, 'src', name(i)), text(i, version));
      }
      const saved = await h.backend.call('lirn_save', { path: project, message: `v${version}` });
      assert.ok(saved.ok, saved.error);
    }
    const tree = await h.backend.call('lirn_tree', { path: project });
    versions = Object.fromEntries(tree.value.nodes.map((n) => [n.message, n.hash]));
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('lists every file, draws only the cards in view, and an unloaded card loads its rows when opened', async () => {
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('version-card').filter({ hasText: 'v2' }).waitFor({ timeout: 6000 });
    await page.getByTestId('version-card').filter({ hasText: 'v1' }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await page.getByTestId('version-card').filter({ hasText: 'v2' }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-compare').click();

    await page.getByTestId('diff-file-card').first().waitFor({ timeout: 20000 });
    assert.equal(await page.getByTestId('diff-file-count').textContent(), `${FILES} 个文件`);
    const partial = await page.getByTestId('diff-totals-partial').textContent({ timeout: 5000 });
    const counted = Number(/^仅统计 (\d+)\/600 个文件$/.exec(partial)?.[1]);
    assert.ok(counted > 0 && counted < FILES, partial);
    assert.equal(await page.getByTestId('change-counts').first().textContent(), `+${counted}/-${counted}`);
    const drawn = await page.getByTestId('diff-file-card').count();
    assert.ok(drawn > 3 && drawn < 60, `${drawn} cards drawn`);
    await shot(page, 'diff-many-files-zh-dark');

    // The last file lies beyond the files that came with their contents.
    const last = `src/${name(FILES - 1)}`;
    await page.getByTestId('diff-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    const card = page.locator(`[data-testid="diff-file-card"][data-path="${last}"]`);
    await card.waitFor({ timeout: 5000 });
    assert.equal(await card.getByTestId('diff-card-not-loaded').textContent(), '展开后加载');
    assert.ok((await page.getByTestId('diff-file-card').count()) < 60);

    const asked = h.calls.length;
    await card.getByTestId('diff-card-header').click();
    await card.locator('[data-row="replace"]').waitFor({ timeout: 5000 });
    assert.match(await card.getByTestId('annotated-diff').textContent(), new RegExp(`changed ${FILES - 1}`));
    assert.equal(await card.getByTestId('change-counts').textContent(), '+1/-1');
    assert.deepEqual(
      h.calls.slice(asked).filter((c) => c.command === 'lirn_diff').map((c) => c.args),
      [{ path: project, hashA: versions.v1, hashB: versions.v2, paths: [last] }],
    );
    assert.equal(await page.getByTestId('diff-totals-partial').textContent(), `仅统计 ${counted + 1}/600 个文件`);
    await shot(page, 'diff-card-loaded-zh-dark');
  });

  it("a card whose file cannot be read shows the backend's text", async () => {
    const { page } = h;
    // The new side of one file that did not come with the listing goes missing from the store.
    const path = `src/${name(FILES - 2)}`;
    const bytes = Buffer.from(text(FILES - 2, 2));
    const id = createHash('sha256').update(Buffer.concat([Buffer.from(`blob ${bytes.length}\0`), bytes])).digest('hex');
    rmSync(join(project, '.lirn', 'objects', id.slice(0, 2), id.slice(2)));
    const direct = await h.backend.call('lirn_diff', { path: project, hashA: versions.v1, hashB: versions.v2, paths: [path] });
    assert.equal(direct.ok, false);

    const card = page.locator(`[data-testid="diff-file-card"][data-path="${path}"]`);
    await card.getByTestId('diff-card-header').click();
    await card.getByTestId('diff-card-error').waitFor({ timeout: 5000 });
    assert.equal(await card.getByTestId('diff-card-error').textContent(), direct.error);
    await shot(page, 'diff-card-error-zh-dark');
  });
});
