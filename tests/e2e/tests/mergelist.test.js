import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { editorText } from '../lib/editor.js';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';
import { SLOW_WAIT } from '../lib/waits.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// More small files than the preview has room for: both lines changed the first line of every
// file, and each changed another line apart.
const FILES = 1200;
const LINES = 40;
const name = (i) => `pkg${String(Math.floor(i / 100)).padStart(2, '0')}/module_${String(i).padStart(4, '0')}.py`;
function side(i, who) {
  const out = [];
  for (let k = 1; k <= LINES; k++) {
    if (k === 1) {
      out.push(who === 'base' ? `"""Module ${i}."""` : `"""Module ${i}, as the ${who} wrote it."""`);
    } else if (k === 12 && who === 'target') {
      out.push(`    value = compute_${i}(limit=20)  # target`);
    } else if (k === 30 && who === 'source') {
      out.push(`    return format_${i}(result, width=80)  # source`);
    } else {
      out.push(`    step_${k} = argument * ${k} + ${i % 97}`);
    }
  }
  return Buffer.from(`${out.join('\n')}\n`);
}

describe('a merge of more conflicted files than the preview carries', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'many', (who) =>
      Object.fromEntries(Array.from({ length: FILES }, (_, i) => [name(i), side(i, who)])),
    ));
    await openProject(h.page, project);
    await openMergeDialog(h.page);
    const { page } = h;
    await page.getByTestId('conflict-card').first().waitFor({ timeout: SLOW_WAIT });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const cardOf = (path) => h.page.locator(`[data-testid="conflict-card"][data-path="${path}"]`);
  const scrollTo = (where) =>
    h.page.getByTestId('merge-body').evaluate((body, where) => {
      body.scrollTop = where === 'end' ? body.scrollHeight : where;
    }, where);

  it('draws the cards near its view only, and fetches the records the preview had no room for as they come near', async () => {
    const { page } = h;
    assert.match(await page.getByTestId('merge-summary').textContent(), /^1,200 个文件有冲突（共 [\d,]+ 个冲突）· 0 个自动合并$/);
    const drawn = await page.getByTestId('conflict-card').count();
    assert.ok(drawn >= 1 && drawn < 12, `${drawn} cards drawn`);
    const fetchesBefore = h.calls.filter((c) => c.command === 'lirn_merge_file').length;
    assert.equal(fetchesBefore, 0, 'the first cards came with the preview');
    await scrollTo('end');
    const last = cardOf(name(FILES - 1));
    await last.getByTestId('pane-theirs').getByText(`as the source wrote it`).waitFor();
    const fetched = h.calls.filter((c) => c.command === 'lirn_merge_file').map((c) => c.args.file);
    assert.ok(fetched.length > 0 && fetched.length <= 24, `${fetched.length} files fetched`);
    assert.ok(fetched.includes(name(FILES - 1)));
    assert.ok(await page.getByTestId('conflict-card').count() < 12);
  });

  it('starts manual edit of a file from its merged text with the picks in place', async () => {
    const { page } = h;
    await scrollTo(0);
    const first = cardOf(name(0));
    const want = (pick) => mergeWithPicks(side(0, 'base'), side(0, 'target'), side(0, 'source'), [pick]).bytes.toString();
    // No pick: both lines' clean changes, the target's first line.
    await first.getByTestId('conflict-edit').click();
    assert.equal(await editorText(first.getByTestId('conflict-result')), want('ours'));
    assert.equal(await first.getByTestId('merge-edit-from-picks').count(), 1);
    await first.getByTestId('conflict-by-block').click();
    await first.locator('[data-testid="conflict-block"][data-block="0"]').getByTestId('block-pick-theirs').click();
    await first.getByTestId('conflict-select').click();
    await first.getByTestId('conflict-by-block').click();
    assert.equal(await first.getByTestId('blocks-decided').textContent(), '已处理 1/1 个冲突');
    await first.getByTestId('conflict-edit').click();
    assert.equal(await editorText(first.getByTestId('conflict-result')), want('theirs'));
    assert.equal(await first.getByTestId('conflict-decision').getAttribute('data-decision'), 'blocks');
    await page.getByTestId('merge-message').fill('many files');
  });

  it('keeps the target for every undecided file, then the source for the last, and writes each file as picked', async () => {
    const { page } = h;
    await page.getByTestId('merge-all-ours').click();
    assert.equal(
      await page.getByTestId('merge-all-whole').textContent(),
      `为 ${(FILES - 1).toLocaleString('en-US')} 个未处理的文件保留目标版本？`,
    );
    assert.equal(await page.getByTestId('merge-all-drops').textContent(), `这将丢弃 ${(FILES - 1).toLocaleString('en-US')} 处可自动合并的修改。`);
    await page.getByTestId('merge-all-confirm').click();
    assert.match(await page.getByTestId('merge-footer-status').textContent(), /^版本 \d+（[0-9a-f]{7}） → 版本 \d+（[0-9a-f]{7}）$/);
    await scrollTo('end');
    await cardOf(name(FILES - 1)).getByTestId('pane-theirs').click();
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: SLOW_WAIT });
    const edited = mergeWithPicks(side(0, 'base'), side(0, 'target'), side(0, 'source'), ['theirs']).bytes;
    const wrong = [];
    for (let i = 0; i < FILES; i++) {
      const want = i === 0 ? edited : side(i, i === FILES - 1 ? 'source' : 'target');
      if (!readFileSync(join(project, name(i))).equals(want)) {
        wrong.push(name(i));
      }
    }
    assert.deepEqual(wrong, []);
  });
});
