import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge_blocks', 'lirn_tree']));

// Small files both lines changed on their first line, and a log of 120,000 lines both changed
// in 40 places, the last past line 100,000, so that its line numbers take six digits.
const FILES = 400;
const name = (i) => `src/part_${String(i).padStart(4, '0')}.txt`;
const small = (i, who) => Buffer.from(`${who === 'base' ? `part ${i}` : `part ${i} as the ${who} wrote it`}\nsecond line\nthird line\n`);
const LOG_LINES = 120000;
function log(who) {
  const out = [];
  for (let k = 0; k < LOG_LINES; k++) {
    const changed = k % 3000 === 2900 && who !== 'base';
    out.push(changed ? `2026-01-01 entry ${k} rewritten by the ${who} with a longer text than before, to read side by side` : `2026-01-01 entry ${k} ok`);
  }
  return Buffer.from(`${out.join('\n')}\n`);
}

describe('the way through many conflicted files', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 800 } });
    ({ project } = await makeMergeProject(h, 'navigate', (who) => ({
      ...Object.fromEntries(Array.from({ length: FILES }, (_, i) => [name(i), small(i, who)])),
      'app.log': log(who),
    })));
    await openProject(h.page, project, { timeout: 30000 });
    await openMergeDialog(h.page);
    const { page } = h;
    await page.getByTestId('conflict-card').first().waitFor({ timeout: 60000 });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const cardOf = (path) => h.page.locator(`[data-testid="conflict-card"][data-path="${path}"]`);
  const row = (path) => h.page.locator(`[data-testid="merge-file-row"][data-path="${path}"]`);
  /** Waits until the card of `path` is drawn with its top inside the cards' box. */
  const inView = (path) =>
    h.page.waitForFunction(
      (path) => {
        const card = document.querySelector(`[data-testid="conflict-card"][data-path="${CSS.escape(path)}"]`);
        const box = document.querySelector('[data-testid="merge-body"]');
        if (!card || !box) {
          return false;
        }
        const c = card.getBoundingClientRect();
        const b = box.getBoundingClientRect();
        return c.top >= b.top - 1 && c.top < b.bottom - 40;
      },
      path,
      { timeout: 20000 },
    );

  it('takes nearly the whole window while there are conflicts to decide', async () => {
    const box = await h.page.getByTestId('merge-dialog').boundingBox();
    assert.ok(box.width >= 0.9 * 1280, `${box.width} px wide`);
    assert.ok(box.height >= 0.9 * 800, `${box.height} px high`);
  });

  it('lists every conflicted file in path order, and a click on a row brings its card into view', async () => {
    const { page } = h;
    assert.equal(await page.getByTestId('merge-files-decided').textContent(), `已处理 0/${FILES + 1} 个文件`);
    const first = await page.getByTestId('merge-file-row').evaluateAll((rows) => rows.map((r) => r.dataset.path));
    assert.deepEqual(first.slice(0, 3), ['app.log', name(0), name(1)]);
    assert.ok(first.length < 40, `${first.length} rows drawn`);
    await page.getByTestId('merge-file-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    await row(name(FILES - 1)).click();
    await inView(name(FILES - 1));
    await row(name(FILES - 1)).waitFor();
    assert.equal(await row(name(FILES - 1)).getAttribute('aria-current'), 'true');
  });

  it('goes to the next undecided file by button and by key, and shows only undecided files when asked', async () => {
    const { page } = h;
    await page.getByTestId('merge-file-list').evaluate((list) => {
      list.scrollTop = 0;
    });
    await row(name(0)).click();
    await inView(name(0));
    await cardOf(name(0)).getByTestId('pane-theirs').click();
    await cardOf(name(1)).getByTestId('pane-ours').click();
    await page.getByTestId('merge-next-undecided').click();
    await inView(name(2));
    await page.keyboard.press('n');
    await inView(name(3));
    assert.equal(await row(name(0)).getAttribute('data-decision'), 'theirs');
    assert.equal(await row(name(1)).getAttribute('data-decision'), 'ours');
    assert.equal(await page.getByTestId('merge-files-decided').textContent(), `已处理 2/${FILES + 1} 个文件`);
    await page.getByTestId('merge-filter-undecided').check();
    await page.waitForFunction(() => !document.querySelector('[data-testid="merge-file-row"][data-decision="theirs"]'));
    const decisions = await page.getByTestId('merge-file-row').evaluateAll((rows) => rows.map((r) => r.dataset.decision));
    assert.ok(decisions.every((d) => d === 'none'));
    assert.equal(await cardOf(name(0)).count(), 0);
    await page.getByTestId('merge-filter-undecided').uncheck();
  });

  it('keeps the card where it is while its views switch, so the next click lands on the card', async () => {
    const { page } = h;
    await row(name(5)).click();
    await inView(name(5));
    const card = cardOf(name(5));
    const top = async () => (await card.boundingBox()).y;
    const before = await top();
    for (const view of ['conflict-by-block', 'conflict-edit', 'conflict-select', 'conflict-by-block', 'conflict-select']) {
      await card.getByTestId(view).click();
      const now = await top();
      assert.ok(Math.abs(now - before) <= 2, `${view}: the card moved from ${before} to ${now}`);
    }
    await page.getByTestId('merge-file-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    // The last card too, where the box cannot scroll further down.
    await row(name(FILES - 1)).click();
    await inView(name(FILES - 1));
    const last = cardOf(name(FILES - 1));
    const lastTop = (await last.boundingBox()).y;
    await last.getByTestId('conflict-by-block').click();
    await last.getByTestId('conflict-select').click();
    assert.ok(Math.abs((await last.boundingBox()).y - lastTop) <= 2);
  });

  it('shows at least 45 characters a column in a 1,280 px window and 60 in a 1,600 px one, and leads to the next undecided conflict', async (t) => {
    const { page } = h;
    await page.getByTestId('merge-file-list').evaluate((list) => {
      list.scrollTop = 0;
    });
    await row('app.log').click();
    await inView('app.log');
    const card = cardOf('app.log');
    await card.getByTestId('conflict-by-block').click();
    // The last block, whose line numbers are the longest.
    await card.getByTestId('blocks-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    await page.waitForFunction(() => {
      const block = document.querySelector('[data-testid="conflict-card"][data-path="app.log"] [data-block="39"]');
      return block && !block.querySelector('[data-testid="block-placeholder"]');
    });
    const columns = () =>
      card.locator('[data-block="39"]').evaluate((block) =>
        Array.from(block.querySelectorAll('[data-side]'), (side) => {
          const lines = side.querySelector('[data-lines]');
          const probe = document.createElement('span');
          probe.textContent = 'x'.repeat(100);
          lines.appendChild(probe);
          const cell = probe.getBoundingClientRect().width / 100;
          probe.remove();
          return {
            chars: Math.floor(lines.parentElement.clientWidth / cell),
            digits: Math.max(
              ...Array.from(side.querySelector('[data-gutter]').children).flatMap((run) => run.textContent.split('\n').map((n) => n.trim().length)),
            ),
          };
        }),
      );
    for (const [width, height, least] of [
      [1280, 800, 45],
      [1600, 900, 60],
    ]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(
        ([least]) => {
          const lines = document.querySelector('[data-testid="conflict-card"][data-path="app.log"] [data-side] [data-lines]');
          return lines && lines.parentElement.clientWidth > least * 6;
        },
        [least],
      );
      const seen = await columns();
      t.diagnostic(`${width} px: ${seen.map((c) => c.chars).join(', ')} characters beside ${seen[0].digits}-digit line numbers`);
      assert.equal(seen.length, 3);
      for (const c of seen) {
        assert.ok(c.digits >= 6, `line numbers of ${c.digits} digits`);
        assert.ok(c.chars >= least, `${width} px: ${c.chars} characters in a column`);
      }
    }
    // Two blocks decided: the next undecided conflict is the third, by button, then the fourth by key.
    await card.getByTestId('blocks-list').evaluate((list) => {
      list.scrollTop = 0;
    });
    await card.locator('[data-block="1"]').waitFor();
    await card.locator('[data-block="0"]').getByTestId('block-pick-ours').click();
    await card.locator('[data-block="1"]').getByTestId('block-pick-theirs').click();
    const blockAtTop = (n) =>
      page.waitForFunction(
        (n) => {
          const list = document.querySelector('[data-testid="conflict-card"][data-path="app.log"] [data-testid="blocks-list"]');
          const block = list?.querySelector(`[data-block="${n}"]`);
          return block && Math.abs(block.getBoundingClientRect().top - list.getBoundingClientRect().top) <= 2;
        },
        n,
        { timeout: 20000 },
      );
    await card.getByTestId('block-next-undecided').click();
    await blockAtTop(2);
    await page.keyboard.press('c');
    await blockAtTop(3);
    assert.match(await card.locator('[data-block="3"]').textContent(), /冲突 4\/40/);
  });
});
