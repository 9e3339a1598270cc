import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { cardDecision, makeMergeProject, openMergeDialog, openProject, pickBlock, reachCard } from '../lib/mergeProject.js';
import { editorText } from '../lib/editor.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// A thousand texts, each with two conflicts (lines 3 and 20) and a clean change of each line.
const FILES = 1000;
const LINES = 30;
const name = (i) => `docs/part_${String(i).padStart(4, '0')}.txt`;
function side(i, who) {
  const out = [];
  for (let k = 1; k <= LINES; k++) {
    if ((k === 3 || k === 20) && who !== 'base') {
      out.push(`line ${k} of part ${i}, as the ${who} wrote it`);
    } else if (k === 10 && who === 'target') {
      out.push(`line ${k} of part ${i}, cleanly changed by the target`);
    } else if (k === 27 && who === 'source') {
      out.push(`line ${k} of part ${i}, cleanly changed by the source`);
    } else {
      out.push(`line ${k} of part ${i}`);
    }
  }
  return Buffer.from(`${out.join('\n')}\n`);
}
const withPicks = (i, picks) => {
  const oracle = mergeWithPicks(side(i, 'base'), side(i, 'target'), side(i, 'source'), picks);
  assert.equal(oracle.conflicts, 2);
  return oracle.bytes;
};

// Decided on their cards: 0 by its picks, 1 by typed text, 2 partly by a pick (the bulk choice
// completes it), 3 by the source's pane. Every other file is left to the bulk choice.
const TYPED = 'Written by hand for part 1.\nIt replaces every line.\n';

describe('a merge decided by acts while its views are switched', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'decisions', (who) =>
      Object.fromEntries(Array.from({ length: FILES }, (_, i) => [name(i), side(i, who)])),
    ));
    await openProject(h.page, project);
    await openMergeDialog(h.page);
    const { page } = h;
    await page.getByTestId('conflict-card').first().waitFor({ timeout: 60000 });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const reach = (i) => reachCard(h.page, name(i), i, FILES);
  const decision = cardDecision;
  /** Switches the card through the views given, checking after each that its decision stands. */
  async function tour(card, segments, want) {
    for (const segment of segments) {
      await card.getByTestId(segment).click();
      assert.equal(await decision(card), want, `after ${segment}`);
    }
  }
  const pick = pickBlock;

  it('keeps each decision through every view and writes every file as decided', async () => {
    const { page } = h;
    const all = ['conflict-select', 'conflict-edit', 'conflict-by-block'];

    // By its picks: both blocks, then every view.
    const picked = await reach(0);
    assert.equal(await decision(picked), 'none');
    await picked.getByTestId('conflict-by-block').click();
    await pick(picked, 0, 'theirs');
    assert.equal(await decision(picked), 'none');
    await pick(picked, 1, 'both');
    assert.equal(await decision(picked), 'blocks');
    await tour(picked, [...all, ...all], 'blocks');

    // By typed text; a look at the other views, and a block picked there, leave it.
    const typed = await reach(1);
    await typed.getByTestId('conflict-edit').click();
    assert.equal(await decision(typed), 'none');
    await typed.getByTestId('conflict-result').fill(TYPED);
    assert.equal(await decision(typed), 'edit');
    await tour(typed, ['conflict-select', 'conflict-by-block'], 'edit');
    await pick(typed, 0, 'ours');
    await tour(typed, ['conflict-edit'], 'edit');
    assert.equal(await editorText(typed.getByTestId('conflict-result')), TYPED);
    await tour(typed, ['conflict-by-block', 'conflict-select', 'conflict-edit'], 'edit');

    // Partly: one block picked; the views leave it undecided, its pick kept.
    const partly = await reach(2);
    await partly.getByTestId('conflict-by-block').click();
    await pick(partly, 1, 'base');
    await tour(partly, ['conflict-select', 'conflict-edit', 'conflict-by-block'], 'none');
    assert.equal(await partly.getByTestId('conflict-decision').textContent(), '已处理 1/2 个冲突');

    // By the source's pane, after typed text: the text is kept aside, the pane decides, and the
    // editor shows the source's text, which is what will be written.
    const whole = await reach(3);
    await whole.getByTestId('conflict-edit').click();
    await whole.getByTestId('conflict-result').fill('kept, not written\n');
    await whole.getByTestId('conflict-select').click();
    await whole.getByTestId('pane-theirs').click();
    await tour(whole, ['conflict-edit', 'conflict-by-block', 'conflict-select', 'conflict-edit'], 'theirs');
    assert.equal(await editorText(whole.getByTestId('conflict-result')), side(3, 'source').toString());
    assert.equal(await whole.getByTestId('conflict-text-kept').count(), 1);

    // The bulk choice: the undecided files whole, the partly decided one by its picks.
    await page.getByTestId('merge-all-ours').click();
    const ask = page.getByTestId('merge-all-ask');
    assert.equal(await ask.getByTestId('merge-all-whole').textContent(), `为 ${FILES - 4} 个未处理的文件保留目标版本？`);
    assert.equal(await page.getByTestId('merge-all-partly').textContent(), '1 个部分处理的文件保留已做的选择，其余冲突保留目标版本。');
    assert.equal(await page.getByTestId('merge-all-confirm').textContent(), `处理这 ${FILES - 3} 个文件`);
    await page.getByTestId('merge-all-confirm').click();
    await ask.waitFor({ state: 'detached' });
    assert.equal(await decision(await reach(2)), 'blocks');
    for (const [i, want] of [[0, 'blocks'], [1, 'edit'], [3, 'theirs']]) {
      assert.equal(await decision(await reach(i)), want, name(i));
    }
    // Views switched once more after the bulk choice change nothing.
    await tour(await reach(2), all, 'blocks');
    await tour(await reach(1), all, 'edit');
    const last = await reach(FILES - 1);
    assert.equal(await decision(last), 'ours');
    await tour(last, all, 'ours');

    // With every conflict decided, the footer names what is missing.
    assert.equal(await page.getByTestId('merge-footer-status').textContent(), '请填写合并后版本描述，才能执行合并');
    await page.getByTestId('merge-message').fill('decided by acts');
    assert.match(await page.getByTestId('merge-footer-status').textContent(), /^版本 \d+（[0-9a-f]{7}） → 版本 \d+（[0-9a-f]{7}）$/);
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 120000 });

    const expected = (i) => {
      switch (i) {
        case 0:
          return withPicks(0, ['theirs', 'both']);
        case 1:
          return Buffer.from(TYPED);
        case 2:
          return withPicks(2, ['ours', 'base']);
        case 3:
          return side(3, 'source');
        default:
          return side(i, 'target');
      }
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
