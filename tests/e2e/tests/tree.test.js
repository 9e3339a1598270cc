import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { UI_WAIT } from '../lib/waits.js';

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

async function waitFor(what, probe, timeoutMs = UI_WAIT) {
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
    await page.getByTestId('status-changes').waitFor();
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 1' }).waitFor();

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
    });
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

  it('a history taller than the window opens on its current version at zoom 1', async () => {
    const { page } = h;
    for (let i = 0; i < 10; i++) {
      writeFileSync(join(project, `more${i}.txt`), `${i}\n`);
      const saved = await h.backend.call('lirn_save', { path: project, message: `more ${i}` });
      assert.ok(saved.ok, saved.error);
    }
    await page.getByTestId('tab-tree').filter({ hasText: '14' }).waitFor();
    await page.setViewportSize({ width: 1100, height: 640 });
    await page.getByTestId('tab-diff').click();
    await page.getByTestId('tab-tree').click();
    // Twelve rows cannot be shown whole even at the smallest zoom: rather than squeezing the
    // middle rows to an unreadable size, the view shows the newest version, so the first version
    // lies above the window.
    await waitFor('the current version at zoom 1', async () => {
      const zoom = await page.evaluate(() => document.querySelector('.react-flow__viewport').style.transform);
      const labels = await shownLabels(page);
      return { ok: zoom.endsWith('scale(1)') && labels.includes('版本 14') && !labels.includes('版本 1'), seen: { zoom, labels } };
    });
    await shot(page, 'tree-tall-zh-dark');
  });
});

/**
 * Where the canvas shows things, in window pixels: the pane, the zoom, every drawn card with its
 * label (the unsaved-changes card as "working") and whether it is the current version.
 */
const canvasView = (page) =>
  page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    };
    const transform = document.querySelector('.react-flow__viewport').style.transform;
    const cards = [...document.querySelectorAll('.react-flow__node')]
      .filter((n) => getComputedStyle(n).visibility !== 'hidden')
      .map((n) => {
        const label = n.querySelector('[data-testid="version-label"]');
        const version = n.querySelector('[data-testid="version-card"]');
        return {
          label: label ? label.textContent : 'working',
          current: version?.dataset.current === 'true',
          ...box(n),
        };
      });
    return {
      pane: box(document.querySelector('[data-testid="version-tree-view"]')),
      zoom: Number(/scale\(([^)]+)\)/.exec(transform)?.[1] ?? NaN),
      transform,
      cards,
    };
  });

/** The card is drawn and lies wholly inside the pane. */
const whole = (view, card) =>
  card !== undefined &&
  card.left >= view.pane.left &&
  card.right <= view.pane.right &&
  card.top >= view.pane.top &&
  card.bottom <= view.pane.bottom;

describe('the version tree keeps the current version in view (960×540)', { skip: missing ?? false }, () => {
  let h;
  let tall;
  let short;
  const saveAll = async (project, messages) => {
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    for (const message of messages) {
      writeFileSync(join(project, `${message}.txt`), `${message}\n`);
      const saved = await h.backend.call('lirn_save', { path: project, message });
      assert.ok(saved.ok, saved.error);
    }
  };
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    tall = mkdtempSync(join(tmpdir(), 'nuvek-e2e-tall-'));
    short = mkdtempSync(join(tmpdir(), 'nuvek-e2e-short-'));
    h = await startHarness({ viewport: { width: 960, height: 540 } });
    // Six rows of cards need about 1,100 px at the smallest zoom with the fit's margin; the
    // canvas of this window is 400 px high.
    await saveAll(tall, ['one', 'two', 'three', 'four', 'five', 'six']);
    await saveAll(short, ['alpha', 'beta']);
  });
  after(async () => {
    await h?.stop();
    rmSync(tall, { recursive: true, force: true });
    rmSync(short, { recursive: true, force: true });
  });

  const current = (view) => view.cards.find((c) => c.current);
  const centred = (view, card) =>
    card !== undefined &&
    Math.abs((card.left + card.right) / 2 - (view.pane.left + view.pane.right) / 2) < 3 &&
    Math.abs((card.top + card.bottom) / 2 - (view.pane.top + view.pane.bottom) / 2) < 3;

  it('a history too tall to fit opens at zoom 1 on the current version, and Fit comes back to it', async () => {
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(tall);
    await page.getByTestId('repo-path').press('Enter');
    await waitFor('version 6 centred at zoom 1', async () => {
      const view = await canvasView(page);
      const c = current(view);
      return { ok: view.zoom === 1 && c?.label === '版本 6' && centred(view, c), seen: { zoom: view.zoom, c } };
    });
    await shot(page, 'tree-opens-on-current-zh-dark');

    // Dragged far away, the fit button brings the current version back.
    const pane = (await canvasView(page)).pane;
    await page.mouse.move(pane.left + 300, pane.top + 80);
    await page.mouse.down();
    await page.mouse.move(pane.left + 300, pane.top + 380, { steps: 5 });
    await page.mouse.up();
    await page.locator('.react-flow__controls-fitview').click();
    await waitFor('version 6 centred again', async () => {
      const view = await canvasView(page);
      const c = current(view);
      return { ok: view.zoom === 1 && c?.label === '版本 6' && centred(view, c), seen: { zoom: view.zoom, c } };
    });
  });

  it('a backtrack far up and the unsaved-changes card far down are both brought into view', async () => {
    const { page } = h;
    const graph = await h.backend.call('lirn_tree', { path: tall });
    const first = graph.value.nodes.find((n) => n.message === 'one').hash;
    const back = await h.backend.call('lirn_backtrack', { path: tall, target: first });
    assert.ok(back.ok, back.error);
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 1' }).waitFor();
    await waitFor('version 1 wholly in view, zoom unchanged', async () => {
      const view = await canvasView(page);
      const c = current(view);
      return { ok: view.zoom === 1 && c?.label === '版本 1' && whole(view, c), seen: { zoom: view.zoom, c, pane: view.pane } };
    });

    // Below version 1 every row up to version 6 is taken: the card goes under all of them.
    writeFileSync(join(tall, 'side.txt'), 'side\n');
    await page.getByTestId('status-changes').waitFor();
    await waitFor('the unsaved-changes card wholly in view', async () => {
      const view = await canvasView(page);
      const w = view.cards.find((c) => c.label === 'working');
      return { ok: view.zoom === 1 && whole(view, w), seen: { zoom: view.zoom, w, pane: view.pane } };
    });
    await shot(page, 'tree-working-in-view-zh-dark');
  });

  it('once the user has moved the view, a save leaves it where the user put it', async () => {
    const { page } = h;
    writeFileSync(join(tall, 'user.txt'), 'moved\n');
    await page.getByTestId('status-changes').waitFor();
    const pane = (await canvasView(page)).pane;
    await page.mouse.move(pane.left + 300, pane.top + 300);
    await page.mouse.down();
    await page.mouse.move(pane.left + 300, pane.top + 60, { steps: 5 });
    await page.mouse.up();
    const moved = (await canvasView(page)).transform;
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-message').fill('side line');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: 'side line' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('status-version').filter({ hasText: '当前：版本 7' }).waitFor();
    await page.getByTestId('tab-tree').filter({ hasText: '7' }).waitFor();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal((await canvasView(page)).transform, moved);
  });

  const allWhole = (expected) => async () => {
    const view = await canvasView(h.page);
    const labels = view.cards.map((c) => c.label).sort();
    return { ok: labels.join() === expected && view.cards.every((c) => whole(view, c)), seen: view };
  };

  it('switching straight to another repository fits its versions', async () => {
    const { page } = h;
    await page.getByTestId('switch-repo').click();
    await page.getByTestId('repo-path').fill(short);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('tab-tree').filter({ hasText: '2' }).waitFor();
    await waitFor('both versions of the other repository in view', allWhole('版本 1,版本 2'));
    await shot(page, 'tree-switched-zh-dark');
  });

  it('Fit shows every card whole, also one that was saved out of view and never drawn', async () => {
    const { page } = h;
    // Both cards framed, then pulled down until the place of the next version is out of view.
    await page.locator('.react-flow__controls-fitview').click();
    const pane = (await canvasView(page)).pane;
    await page.mouse.move(pane.left + 300, pane.top + 20);
    await page.mouse.down();
    await page.mouse.move(pane.left + 300, pane.top + 320, { steps: 5 });
    await page.mouse.up();
    writeFileSync(join(short, 'gamma.txt'), 'gamma\n');
    const saved = await h.backend.call('lirn_save', { path: short, message: 'gamma' });
    assert.ok(saved.ok, saved.error);
    await page.getByTestId('tab-tree').filter({ hasText: '3' }).waitFor();
    await page.locator('.react-flow__controls-fitview').click();
    await waitFor('the three cards whole after Fit', allWhole('版本 1,版本 2,版本 3'));
    await shot(page, 'tree-fit-whole-zh-dark');
  });
});
