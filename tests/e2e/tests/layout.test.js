import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_status', 'lirn_tree', 'lirn_workdir_changed']));
// The program's smallest window.
const MIN_WINDOW = { width: 960, height: 540 };

// A long text on each side, so a pane holds more than it can show.
const text = (word) => `${Array.from({ length: 60 }, (_, i) => `${word} line ${i}`).join('\n')}\n`;

describe('menus and the merge dialog at the smallest window', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-layout-'));
    const call = async (cmd, args) => {
      const reply = await h.backend.call(cmd, { path: project, ...args });
      assert.ok(reply.ok, `${cmd}: ${reply.error}`);
      return reply.value;
    };
    h = await startHarness({ viewport: MIN_WINDOW });
    await call('lirn_init', {});
    writeFileSync(join(project, 'a.txt'), text('base'));
    const base = await call('lirn_save', { message: 'base' });
    writeFileSync(join(project, 'a.txt'), text('ours'));
    await call('lirn_save', { message: 'ours' });
    await call('lirn_backtrack', { target: base.hash, allowDirty: false });
    writeFileSync(join(project, 'a.txt'), text('theirs'));
    await call('lirn_save', { message: 'theirs' });
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('version-card').filter({ hasText: 'theirs' }).waitFor();
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const card = (message) => h.page.getByTestId('version-card').filter({ hasText: message });

  it('a right click on a card goes no further than the canvas', async () => {
    const { page } = h;
    await page.evaluate(() => {
      window.__cardMenusReachingDocument = 0;
      document.addEventListener('contextmenu', (e) => {
        if (e.target instanceof Element && e.target.closest('[data-testid="version-card"]')) {
          window.__cardMenusReachingDocument++;
        }
      });
    });
    await card('base').click({ button: 'right', force: true });
    await page.getByTestId('node-menu').waitFor();
    assert.equal(await page.evaluate(() => window.__cardMenusReachingDocument), 0);
    await page.keyboard.press('Escape');
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
  });

  it('a menu opened at the bottom right corner lies wholly inside the window', async () => {
    const { page } = h;
    const box = await card('ours').boundingBox();
    // The middle of the card: its corners may lie under the legend.
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    // The pointer pushed to the window's corner by hand: where the canvas puts the card is not
    // ours to choose.
    await page.evaluate(
      ([px, py, cx, cy]) => {
        const target = document.elementFromPoint(px, py);
        target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: cx, clientY: cy, button: 2 }));
      },
      [x, y, MIN_WINDOW.width - 5, MIN_WINDOW.height - 5],
    );
    const menu = page.getByTestId('node-menu');
    await menu.waitFor();
    await page.screenshot({ path: join(SHOTS, 'node-menu-bottom-right-960x540.png') });
    const m = await menu.boundingBox();
    assert.ok(m.x >= 0 && m.y >= 0, JSON.stringify(m));
    assert.ok(m.x + m.width <= MIN_WINDOW.width && m.y + m.height <= MIN_WINDOW.height, JSON.stringify(m));
    // Its lowest entry can be used.
    await page.getByTestId('ctx-select').click();
    await menu.waitFor({ state: 'detached' });
  });

  it('the conflict panes keep their text inside them; the hint and the editor stay clear', async () => {
    const { page } = h;
    // Merge "ours" into "theirs".
    await page.keyboard.press('Escape');
    await card('ours').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await card('theirs').click({ button: 'right', force: true });
    await page.getByTestId('ctx-merge').click();
    await page.getByTestId('conflict-card').waitFor();
    await page.screenshot({ path: join(SHOTS, 'merge-dialog-960x540.png') });
    const boxes = async (ids) => Promise.all(ids.map((id) => page.getByTestId(id).first().boundingBox()));
    const [base, ours, theirs, hint] = await boxes(['pane-base', 'pane-ours', 'pane-theirs', 'conflict-hint']);
    for (const pane of [base, ours, theirs]) {
      assert.ok(pane.height >= 180, `pane ${JSON.stringify(pane)}`);
      assert.ok(pane.y + pane.height <= hint.y + 0.5, `pane ${JSON.stringify(pane)} over hint ${JSON.stringify(hint)}`);
    }
    // The text scrolls inside its pane.
    const scrolls = await page.getByTestId('pane-ours').locator('pre').evaluate((e) => e.scrollHeight > e.clientHeight);
    assert.equal(scrolls, true);

    await page.getByTestId('conflict-edit').click();
    await page.getByTestId('conflict-result').scrollIntoViewIfNeeded();
    const [pane, result] = await boxes(['pane-theirs', 'conflict-result']);
    assert.ok(pane.y + pane.height <= result.y, `pane ${JSON.stringify(pane)} over editor ${JSON.stringify(result)}`);
    await page.screenshot({ path: join(SHOTS, 'merge-dialog-edit-960x540.png') });
  });
});
