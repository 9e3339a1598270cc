import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject } from '../lib/mergeProject.js';
import { boxOf, lineId, topLines } from '../lib/paneTops.js';
import { waitUntil } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// A module of 240 lines. Clean changes before the first conflict move its lines apart in each
// side (the source drops lines 10 and 11, the target adds three after line 15, and the source
// two after line 120); four conflicts, the target adding two lines inside the second.
const CONFLICTS = [40, 90, 150, 200];
function module(who) {
  const out = [];
  for (let k = 1; k <= 240; k++) {
    if (who === 'source' && (k === 10 || k === 11)) {
      continue;
    }
    if (CONFLICTS.includes(k) && who !== 'base') {
      out.push(`line ${k}: value = compute(${k})  # changed by the ${who}`);
    } else if (k === 45) {
      // Longer than a pane is wide: the panes scroll sideways.
      out.push(`line ${k}: ${'a long line of the module '.repeat(30)}`);
    } else {
      out.push(`line ${k}: value = ${k * 7} + offset`);
    }
    if (who === 'target' && k === 15) {
      out.push('    # added by the target, one', '    # added by the target, two', '    # added by the target, three');
    }
    if (who === 'target' && k === 90) {
      out.push('    # the target also inserted this', '    # and this');
    }
    if (who === 'source' && k === 120) {
      out.push('    # the source added this', '    # and this');
    }
  }
  return `${out.join('\n')}\n`;
}

/** A text with a conflict of 20 lines both sides changed, in the middle of 120. */
function tall(who) {
  const out = [];
  for (let k = 1; k <= 120; k++) {
    out.push(k >= 50 && k < 70 && who !== 'base' ? `line ${k}: row of the ${who}` : `line ${k}: row as it was`);
  }
  return `${out.join('\n')}\n`;
}

const small = (who) => `first\n${who === 'base' ? 'middle' : `middle of the ${who}`}\nlast\n`;

/**
 * Waits until the card's panes (and editor) face each other at their tops on a line that `where`
 * accepts (a wheel's scrolling is animated: it has to have arrived), and gives what they show.
 */
async function facing(card, panes, where = () => true) {
  return waitUntil('the panes facing each other', async () => {
    const tops = await topLines(card);
    const ids = panes.map((p) => lineId(tops[p]));
    return { ok: ids[0] !== null && where(ids[0]) && ids.every((id) => id === ids[0]), seen: tops };
  }, 10_000);
}

/** How far each box of the card is scrolled sideways, once `leader`'s has stopped moving and the others followed. */
async function sideways(card, leader) {
  const read = () =>
    card.evaluate((c) => {
      const left = (sel) => c.querySelector(sel)?.scrollLeft ?? null;
      return {
        base: left('[data-testid="pane-base"] [data-testid="pane-text"]'),
        ours: left('[data-testid="pane-ours"] [data-testid="pane-text"]'),
        theirs: left('[data-testid="pane-theirs"] [data-testid="pane-text"]'),
        result: left('.cm-scroller'),
      };
    });
  return waitUntil('the boxes scrolled sideways together', async () => {
    const seen = await read();
    const others = ['base', 'ours', 'theirs', 'result'].filter((p) => p !== leader && seen[p] !== null);
    return { ok: seen[leader] > 0 && others.every((p) => seen[p] === seen[leader]), seen };
  }, 10_000).catch(read);
}

/** Scrolls by the wheel over `target` until the line at the top of `pane` is one every side has. */
async function wheelOver(page, card, target, pane, dy) {
  const b = await target.boundingBox();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.wheel(0, dy);
  // A line only one side has (an added one) has no partner to face: a row further on has.
  for (let k = 0; k < 10 && lineId((await topLines(card))[pane]) === null; k++) {
    await page.mouse.wheel(0, 18);
  }
}

describe('the merge dialog gives its room to the text', { skip: missing ?? false }, () => {
  let h;
  const projects = [];
  const card = () => h.page.getByTestId('conflict-card').first();
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    h = await startHarness({ viewport: { width: 1280, height: 800 } });
  });
  after(async () => {
    await h?.stop();
    for (const p of projects) {
      rmSync(p, { recursive: true, force: true });
    }
  });

  it('opens Manual edit in view, 15 lines tall, its panes and editor at the first conflict and following each other', async () => {
    const { page } = h;
    const { project } = await makeMergeProject(h, 'room-one', (who) => ({ 'module.py': module(who) }));
    projects.push(project);
    await openProject(page, project);
    await openMergeDialog(page);
    await card().waitFor();
    // One conflicted file: no list to find it in.
    assert.equal(await page.getByTestId('merge-file-list').count(), 0);
    assert.equal(await page.getByTestId('merge-file-search').count(), 0);

    // Version select: each pane opens at the first conflict, and the three scroll as one.
    let tops = await facing(card(), ['base', 'ours', 'theirs'], (id) => id === 40);
    assert.equal(lineId(tops.ours), 40, JSON.stringify(tops));
    await wheelOver(page, card(), card().getByTestId('pane-ours'), 'ours', 300);
    tops = await facing(card(), ['base', 'ours', 'theirs'], (id) => id > 45);
    assert.ok(lineId(tops.ours) > 45, JSON.stringify(tops));
    await wheelOver(page, card(), card().getByTestId('pane-base'), 'base', 1500);
    tops = await facing(card(), ['base', 'ours', 'theirs'], (id) => id > 110);
    assert.ok(lineId(tops.base) > 110, JSON.stringify(tops));

    // Sideways too.
    await wheelOver(page, card(), card().getByTestId('pane-ours'), 'ours', -1800);
    await card().getByTestId('pane-ours').hover();
    await page.mouse.wheel(400, 0);
    let lefts = await sideways(card(), 'ours');
    assert.ok(lefts.ours > 0 && lefts.base === lefts.ours && lefts.theirs === lefts.ours, JSON.stringify(lefts));

    const top = (await boxOf(card())).y;
    await card().getByTestId('conflict-edit').click();
    const editor = card().locator('.cm-editor');
    await editor.waitFor();
    await page.screenshot({ path: join(SHOTS, 'merge-edit-1280x800.png') });
    assert.ok(Math.abs((await boxOf(card())).y - top) <= 2, 'the card stays where it stood');
    // The editor, whole, in the dialog's view, and "Use this text" with it.
    const body = await boxOf(page.getByTestId('merge-body'));
    const within = (b) => b.y >= body.y - 0.5 && b.y + b.height <= body.y + body.height + 0.5;
    const box = await boxOf(editor);
    assert.ok(within(box), `editor ${JSON.stringify(box)} in ${JSON.stringify(body)}`);
    const use = await boxOf(card().getByTestId('conflict-use-text'));
    assert.ok(within(use), `"Use this text" ${JSON.stringify(use)}`);
    const rows = await editor.evaluate((e) => e.querySelector('.cm-scroller').clientHeight / e.querySelector('.cm-line').getBoundingClientRect().height);
    assert.ok(rows >= 15, `the editor shows ${rows} lines`);
    // Editor and panes at the file's first conflict, facing each other.
    tops = await facing(card(), ['result', 'base', 'ours', 'theirs'], (id) => id === 40);
    assert.equal(lineId(tops.result), 40, JSON.stringify(tops));
    // Scrolling the editor brings the sides along, and scrolling a side brings the editor.
    await wheelOver(page, card(), card().locator('.cm-scroller'), 'result', 1200);
    tops = await facing(card(), ['result', 'base', 'ours', 'theirs'], (id) => id > 80);
    assert.ok(lineId(tops.result) > 80, JSON.stringify(tops));
    await wheelOver(page, card(), card().getByTestId('pane-theirs'), 'theirs', -600);
    tops = await facing(card(), ['result', 'base', 'ours', 'theirs'], (id) => id < 80);
    assert.ok(lineId(tops.result) < 80, JSON.stringify(tops));
    await card().locator('.cm-scroller').hover();
    await page.mouse.wheel(300, 0);
    lefts = await sideways(card(), 'result');
    assert.ok(lefts.result > 0 && ['base', 'ours', 'theirs'].every((p) => lefts[p] === lefts.result), JSON.stringify(lefts));
  });

  it('leaves a card\'s top where it stands when its view changes', async () => {
    const { page } = h;
    await page.getByTestId('conflict-select').click();
    for (const view of ['conflict-by-block', 'conflict-edit', 'conflict-by-block', 'conflict-select', 'conflict-edit', 'conflict-select']) {
      const top = (await boxOf(card())).y;
      await card().getByTestId(view).click();
      await page.waitForTimeout(300);
      const now = (await boxOf(card())).y;
      assert.ok(Math.abs(now - top) <= 2, `${view}: the card's top moved from ${top} to ${now}`);
    }
  });

  it('at 1,100 × 640, shows a conflict in 12 lines at least, under two rows of controls', async () => {
    const { page } = h;
    await page.getByTestId('merge-close').click();
    const discard = page.getByTestId('merge-leave-discard');
    await Promise.race([discard.waitFor(), page.getByTestId('merge-dialog').waitFor({ state: 'detached' })]);
    if (await discard.isVisible()) {
      await discard.click();
    }
    await page.setViewportSize({ width: 1100, height: 640 });
    const { project } = await makeMergeProject(h, 'room-small', (who) => ({ 'a_tall.txt': tall(who), 'b.txt': small(who), 'c.txt': small(who) }));
    projects.push(project);
    await page.reload();
    await openProject(page, project);
    await openMergeDialog(page);
    await card().waitFor();
    assert.equal(await page.getByTestId('merge-file-list').count(), 1, 'three files are listed');
    const top = (await boxOf(card())).y;
    await card().getByTestId('conflict-by-block').click();
    const block = card().locator('[data-testid="conflict-block"][data-block="0"]');
    await block.getByTestId('block-pick-ours').waitFor();
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(SHOTS, 'merge-blocks-1100x640.png') });
    assert.ok(Math.abs((await boxOf(card())).y - top) <= 2, 'the card stays where it stood');
    // The rows of the target's column that are in view, inside the block list and the dialog's view of the cards.
    const shown = await block.evaluate((b) => {
      const lines = b.querySelector('[data-side="ours"] [data-lines]');
      let { top, bottom } = lines.getBoundingClientRect();
      for (const box of [b.closest('[data-testid="blocks-list"]'), document.querySelector('[data-testid="merge-body"]')]) {
        const r = box.getBoundingClientRect();
        top = Math.max(top, r.top);
        bottom = Math.min(bottom, r.bottom);
      }
      const run = lines.firstElementChild;
      const rowPx = run.getBoundingClientRect().height / run.textContent.split('\n').length;
      return { lines: (bottom - top) / rowPx, rowPx };
    });
    assert.ok(shown.lines >= 12, `a block shows ${shown.lines.toFixed(1)} lines of ${shown.rowPx} px`);
    // The controls above the cards: two rows at most.
    const rows = await page.getByTestId('merge-dialog').evaluate((d) => {
      const head = d.querySelector('[data-testid="merge-close"]').getBoundingClientRect().bottom;
      const body = d.querySelector('[data-testid="merge-body"]').getBoundingClientRect().top;
      const list = d.querySelector('[data-testid="merge-file-list"]');
      const tops = [];
      for (const el of d.querySelectorAll('button, input, label, [data-testid="merge-files-decided"]')) {
        const r = el.getBoundingClientRect();
        if (r.height === 0 || r.top < head || r.bottom > body || list?.contains(el) || el.closest('label') !== el && el.closest('label')) {
          continue;
        }
        const mid = (r.top + r.bottom) / 2;
        if (!tops.some((t) => Math.abs(t - mid) < 10)) {
          tops.push(mid);
        }
      }
      return tops.sort((a, b) => a - b);
    });
    assert.ok(rows.length <= 2, `controls in ${rows.length} rows: ${rows}`);
  });

  it('at 1,280 × 800 beside a list of files too, keeps Manual edit in view and its card where it stood', async () => {
    const { page } = h;
    await page.setViewportSize({ width: 1280, height: 800 });
    await card().getByTestId('conflict-select').click();
    const body = await boxOf(page.getByTestId('merge-body'));
    const top = (await boxOf(card())).y;
    await card().getByTestId('conflict-edit').click();
    const editor = card().locator('.cm-editor');
    await editor.waitFor();
    await page.waitForTimeout(300);
    assert.ok(Math.abs((await boxOf(card())).y - top) <= 2, 'the card stays where it stood');
    const box = await boxOf(editor);
    assert.ok(box.y >= body.y && box.y + box.height <= body.y + body.height + 0.5, `editor ${JSON.stringify(box)} in ${JSON.stringify(body)}`);
    const rows = await editor.evaluate((e) => e.querySelector('.cm-scroller').clientHeight / e.querySelector('.cm-line').getBoundingClientRect().height);
    assert.ok(rows >= 15, `the editor shows ${rows} lines`);
    await facing(card(), ['result', 'base', 'ours', 'theirs']);
  });
});
