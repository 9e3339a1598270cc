import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';
import { SLOW_WAIT, waitUntil } from '../lib/waits.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge_blocks', 'lirn_merge', 'lirn_tree']));

// A log of 60,000 lines both lines change every 20th line of: 3,000 conflicts. The target adds
// a word to its line and, in every third conflict, inserts a line after it; the source changes
// a word. The first conflict's line is 30 KB long, changed at 20 % by the source and at 60 % by
// the target.
const LINES = 60000;
const longWords = Array.from({ length: 4000 }, (_, k) => `field${k}=${k % 97}`);
function log(who) {
  const out = [];
  for (let k = 0; k < LINES; k++) {
    const conflict = k % 20 === 10;
    if (k === 10) {
      const at = who === 'target' ? 2400 : who === 'source' ? 800 : -1;
      out.push(longWords.map((w, j) => (j === at ? `CHANGED_BY_${who.toUpperCase()}` : w)).join(' '));
      if (who === 'target') {
        out.push(`2026-12-05 12:42:00 NOTE inserted by the target after request ${k}`);
      }
      continue;
    }
    const line = `2026-12-05 12:42:${String(k % 60).padStart(2, '0')} INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms`;
    if (!conflict || who === 'base') {
      out.push(line);
    } else if (who === 'target') {
      out.push(`${line} retried by the target`);
      if (Math.floor(k / 20) % 3 === 0) {
        out.push(`2026-12-05 12:42:00 NOTE inserted by the target after request ${k}`);
      }
    } else {
      out.push(line.replace('handled', 'dropped'));
    }
  }
  return Buffer.from(`${out.join('\n')}\n`);
}
const SIDES = { base: log('base'), target: log('target'), source: log('source') };

describe('a conflict block\'s sides in shared rows, wrapped on request', { skip: missing ?? false }, () => {
  let h;
  let project;
  const card = () => h.page.locator('[data-testid="conflict-card"][data-path="app.log"]');
  const block = (k) => card().locator(`[data-testid="conflict-block"][data-block="${k}"]`);
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 800 } });
    ({ project } = await makeMergeProject(h, 'aligned', (who) => ({ 'app.log': SIDES[who] })));
    await openProject(h.page, project, { timeout: 30000 });
    await openMergeDialog(h.page);
    await card().waitFor({ timeout: SLOW_WAIT });
    await card().getByTestId('conflict-by-block').click();
    await block(0).getByTestId('block-pick-ours').waitFor({ timeout: SLOW_WAIT });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  /** Of block `k`: each side's runs of rows (top, height), and where the target's added line and the other sides' fillers stand. */
  const rowsOf = (k) =>
    block(k).evaluate((b) => {
      const sides = ['base', 'ours', 'theirs'].map((p) => b.querySelector(`[data-side="${p}"]`));
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { top: Math.round(r.top), height: Math.round(r.height) };
      };
      return {
        runs: sides.map((s) => Array.from(s.querySelectorAll('[data-lines] > div'), box)),
        numbers: sides.map((s) => Array.from(s.querySelectorAll('[data-gutter] > div'), box)),
        added: Array.from(sides[1].querySelectorAll('[data-line="added"]'), (e) => Math.round(e.getBoundingClientRect().top)),
        fillers: sides.map((s) => Array.from(s.querySelectorAll('[data-filler]'), (e) => Math.round(e.getBoundingClientRect().top))),
      };
    });

  it('stands each line beside its partners, with filler rows where a side has none', async () => {
    for (const k of [0, 3]) {
      const rows = await rowsOf(k);
      // The three sides' runs (context, block, context) are as tall as each other and level.
      assert.deepEqual(rows.runs[0], rows.runs[1], `block ${k}`);
      assert.deepEqual(rows.runs[2], rows.runs[1], `block ${k}`);
      assert.deepEqual(rows.numbers[1], rows.runs[1], `block ${k}: numbers beside their lines`);
      // The inserted line stands beside a filler in the base and in the source (an inline box
      // and an inline block of the same row differ in their tops by a px or two).
      assert.equal(rows.added.length, 1, `block ${k}`);
      for (const side of [0, 2]) {
        assert.equal(rows.fillers[side].length, 1, `block ${k}`);
        assert.ok(Math.abs(rows.fillers[side][0] - rows.added[0]) <= 4, `block ${k}: filler at ${rows.fillers[side]}, added line at ${rows.added}`);
      }
      assert.deepEqual(rows.fillers[1], [], `block ${k}`);
    }
    // A block without an inserted line has no filler.
    assert.deepEqual((await rowsOf(1)).fillers, [[], [], []]);
    // Unwrapped, the 30 KB line opens at its change, a word boundary first.
    const mark = block(0).locator('[data-side="ours"] [data-testid="changed-span"]').first();
    assert.equal(await mark.textContent(), 'CHANGED_BY_TARGET');
    const shown = await mark.evaluate((m) => {
      const pane = m.closest('[data-lines]').parentElement.getBoundingClientRect();
      const r = m.getBoundingClientRect();
      return r.left >= pane.left && r.right <= pane.right;
    });
    assert.ok(shown, 'the change is in the pane');
    const part = await block(0).locator('[data-side="ours"] [data-lines]').evaluate((l) => l.textContent);
    // The part begins with the whole word before the change (the note ahead of it speaks the page's language).
    assert.match(part, /KiBfield\d+=\d+ CHANGED_BY_TARGET/);
  });

  it('wraps long lines on request, each row one row across the three sides', async () => {
    await h.page.getByTestId('merge-wrap').check();
    await block(0).getByTestId('block-wrapped').waitFor();
    const rows = await block(0).evaluate((b) => {
      const cells = Array.from(b.querySelectorAll('[data-testid="block-wrapped"] [data-side]'));
      const byRow = new Map();
      for (const c of cells) {
        const r = c.getBoundingClientRect();
        const row = byRow.get(c.style.gridRow) ?? [];
        row.push({ side: c.dataset.side, top: Math.round(r.top), height: Math.round(r.height), overflow: c.scrollWidth - c.clientWidth, text: c.textContent });
        byRow.set(c.style.gridRow, row);
      }
      return Array.from(byRow.values());
    });
    const lineHeight = Math.min(...rows.flat().map((c) => c.height));
    for (const row of rows) {
      assert.deepEqual(row.map((c) => c.side), ['base', 'ours', 'theirs']);
      assert.equal(new Set(row.map((c) => c.top)).size, 1, `row level: ${row.map((c) => c.text.slice(0, 30))}`);
      assert.equal(new Set(row.map((c) => c.height)).size, 1, 'rows grow together');
      assert.ok(row.every((c) => c.overflow <= 1), 'nothing runs past its column');
    }
    const long = rows.find((row) => row.some((c) => c.text.includes('CHANGED_BY_TARGET')));
    assert.ok(long[0].height > 3 * lineHeight, `the long line wraps: ${long[0].height} px`);
    // "Next undecided conflict" still leads through the wrapped blocks.
    await card().getByTestId('block-next-undecided').click();
    await waitUntil('the next block at the top', () =>
      card().getByTestId('blocks-list').evaluate((list) => {
        const top = list.getBoundingClientRect().top;
        const at = Array.from(list.querySelectorAll('[data-testid="conflict-block"]')).find((b) => Math.abs(b.getBoundingClientRect().top - top) < 2);
        return { ok: at?.dataset.block === '1', seen: at?.dataset.block };
      }),
    );
  });

  it('writes the picks made on wrapped blocks byte for byte', async () => {
    await card().getByTestId('blocks-all-theirs').click();
    await block(1).getByTestId('block-pick-both').click();
    await card().getByTestId('blocks-list').evaluate((list) => {
      list.scrollTop = 0;
    });
    await block(0).getByTestId('block-pick-ours').click();
    assert.equal(await card().getByTestId('blocks-decided').textContent(), '已处理 3,000/3,000 个冲突');
    await h.page.getByTestId('merge-message').fill('aligned');
    await h.page.getByTestId('merge-execute').click();
    await h.page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: SLOW_WAIT });
    const picks = Array.from({ length: 3000 }, (_, k) => (k === 0 ? 'ours' : k === 1 ? 'both' : 'theirs'));
    const oracle = mergeWithPicks(SIDES.base, SIDES.target, SIDES.source, picks);
    assert.equal(oracle.conflicts, 3000);
    assert.ok(readFileSync(join(project, 'app.log')).equals(oracle.bytes), 'app.log is the merge with the picks');
  });
});
