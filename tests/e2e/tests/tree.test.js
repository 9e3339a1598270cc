import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_backtrack', 'lirn_workdir_changed']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

/** The labels of the version cards the canvas actually shows (in the page and not hidden). */
const shownLabels = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.react-flow__node')]
      .filter((n) => getComputedStyle(n).visibility !== 'hidden' && n.querySelector('[data-testid="version-label"]'))
      .map((n) => n.querySelector('[data-testid="version-label"]').textContent)
      .sort(),
  );

async function waitFor(what, probe, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value.ok) {
      return value.seen;
    }
    if (Date.now() > end) {
      assert.fail(`${what}: still ${JSON.stringify(value.seen)}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

describe('version tree against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-tree-'));
    h = await startHarness();
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    for (const [file, message] of [
      ['a.txt', 'one'],
      ['b.txt', 'two'],
      ['c.txt', 'three'],
    ]) {
      writeFileSync(join(project, file), `${message}\n`);
      const saved = await h.backend.call('lirn_save', { path: project, message });
      assert.ok(saved.ok, saved.error);
    }
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('a save on an earlier version draws the new line and every card at once', async () => {
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await waitFor('the three versions', async () => {
      const seen = await shownLabels(page);
      return { ok: seen.length === 3, seen };
    });

    const tree = await h.backend.call('lirn_tree', { path: project });
    const first = tree.value.nodes.find((n) => n.message === 'one').hash;
    const back = await h.backend.call('lirn_backtrack', { path: project, target: first });
    assert.ok(back.ok, back.error);
    writeFileSync(join(project, 'd.txt'), 'side\n');
    await page.getByTestId('status-changes').waitFor({ timeout: 6000 });
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 1' }).waitFor({ timeout: 6000 });

    await page.keyboard.press('Control+s');
    await page.getByTestId('save-message').fill('side line');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: 'side line' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 4' }).waitFor();

    // Without switching tabs: all four cards show, the branch point among them.
    const seen = await waitFor('all four cards', async () => {
      const labels = await shownLabels(page);
      return { ok: labels.length === 4, seen: labels };
    }, 2000);
    assert.deepEqual(seen, ['版本 1', '版本 2', '版本 3', '版本 4']);
    await shot(page, 'tree-new-line-zh-dark');
  });

  it('a larger window is fitted again while the view still shows its fit', async () => {
    const { page } = h;
    const box = async () =>
      page.evaluate(() => {
        const r = (sel) => document.querySelector(sel).getBoundingClientRect();
        const cards = [...document.querySelectorAll('.react-flow__node')].map((n) => n.getBoundingClientRect());
        const pane = r('[data-testid="version-tree-view"]');
        const mid = (a, b) => (a + b) / 2;
        const left = Math.min(...cards.map((c) => c.left));
        const right = Math.max(...cards.map((c) => c.right));
        const top = Math.min(...cards.map((c) => c.top));
        const bottom = Math.max(...cards.map((c) => c.bottom));
        return { dx: mid(left, right) - mid(pane.left, pane.right), dy: mid(top, bottom) - mid(pane.top, pane.bottom) };
      });
    await page.getByTestId('tab-diff').click();
    await page.getByTestId('tab-tree').click();
    await waitFor('a fitted view', async () => {
      const seen = await box();
      return { ok: Math.abs(seen.dx) < 3 && Math.abs(seen.dy) < 3, seen };
    });
    await page.setViewportSize({ width: 1600, height: 1000 });
    await waitFor('the view centred again after the resize', async () => {
      const seen = await box();
      return { ok: Math.abs(seen.dx) < 3 && Math.abs(seen.dy) < 3, seen };
    });
    await shot(page, 'tree-resized-zh-dark');
  });

  it('a history taller than the window is fitted as a whole, not just the cards drawn first', async () => {
    const { page } = h;
    for (let i = 0; i < 10; i++) {
      writeFileSync(join(project, `more${i}.txt`), `${i}\n`);
      const saved = await h.backend.call('lirn_save', { path: project, message: `more ${i}` });
      assert.ok(saved.ok, saved.error);
    }
    await page.getByTestId('tab-tree').filter({ hasText: '14' }).waitFor({ timeout: 6000 });
    await page.setViewportSize({ width: 1100, height: 640 });
    await page.getByTestId('tab-diff').click();
    await page.getByTestId('tab-tree').click();
    // Twelve rows cannot fit: the view zooms out as far as it may and centres the middle rows,
    // so the first version lies above the window.
    await waitFor('the whole history fitted', async () => {
      const zoom = await page.evaluate(() => document.querySelector('.react-flow__viewport').style.transform);
      const labels = await shownLabels(page);
      return { ok: zoom.endsWith('scale(0.5)') && labels.length > 0 && !labels.includes('版本 1'), seen: { zoom, labels } };
    });
    await shot(page, 'tree-tall-zh-dark');
  });
});
