// Scrolling the card of a big changed text in the real window, whose engine is Chromium 102:
// however far the list jumps, only a screenful of rows is drawn, every view shows rows, and the
// last carried row is reached at the bottom of the list.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { SLOW_WAIT, answerTutorial, startApp, startDisplay } from './harness.mjs';

let display;
let app;

before(async () => {
  display = await startDisplay();
  app = await startApp(display);
});
after(async () => {
  await app?.stop();
  display?.stop();
});

const LINES = 120_000;
const text = (word) => Array.from({ length: LINES }, (_, i) => `\t${word} line ${i + 1}\n`).join('');

describe("a big changed text's card in the real window", () => {
  before(async () => {
    const { page } = app;
    await answerTutorial(page);
    const project = path.join(app.home, 'big-text');
    fs.mkdirSync(project);
    assert.ok((await app.invoke('lirn_init', { path: project })).ok);
    for (const word of ['old', 'new']) {
      fs.writeFileSync(path.join(project, 'all.txt'), text(word));
      const saved = await app.invoke('lirn_save', { path: project, message: `${word} text` });
      assert.ok(saved.ok, saved.error);
    }
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-submit').click();
    const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
    await card('new text').waitFor();
    await card('old text').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await card('new text').click({ button: 'right', force: true });
    await page.getByTestId('ctx-compare').click();
    await page.getByTestId('diff-file-card').first().locator('[data-row]').first().waitFor({ timeout: SLOW_WAIT });
  });

  for (const mode of ['annotated', 'diff']) {
    test(`in ${mode} mode, 40 jumps from end to end keep a fixed pool of rows and show rows at every stop`, async () => {
      const { page } = app;
      await page.getByTestId(`diff-mode-${mode}`).click();
      // A long list gets its rows in the render after the one that switched the mode.
      await page.waitForFunction(() => document.querySelector('[data-testid="diff-list"]').scrollHeight > 1_000_000);
      const seen = await page.evaluate(async () => {
        const list = document.querySelector('[data-testid="diff-list"]');
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const rowSelector = '[data-row], [data-tag]';
        list.scrollTop = 0;
        await frame();
        const step = Math.ceil((list.scrollHeight - list.clientHeight) / 40);
        const stops = [];
        for (let k = 0; k <= 40; k++) {
          list.scrollTop = Math.min(k * step, list.scrollHeight);
          await frame();
          await frame();
          const box = list.getBoundingClientRect();
          const middle = document.elementFromPoint(box.left + 200, (box.top + box.bottom) / 2);
          stops.push({ drawn: document.querySelectorAll(rowSelector).length, rowAtMiddle: !!middle?.closest(rowSelector) });
        }
        const moves = list.scrollHeight - list.clientHeight - list.scrollTop;
        const rows = list.querySelectorAll(rowSelector);
        const last = rows[rows.length - 1].getBoundingClientRect();
        const box = list.getBoundingClientRect();
        return { stops, moves, lastText: rows[rows.length - 1].textContent, lastInView: last.top >= box.top && last.bottom <= box.bottom + 1 };
      });
      assert.ok(seen.stops.every((s) => s.rowAtMiddle), JSON.stringify(seen.stops));
      assert.ok(Math.max(...seen.stops.map((s) => s.drawn)) <= 150, JSON.stringify(seen.stops.map((s) => s.drawn)));
      assert.ok(seen.lastInView, `the last carried row ends the list (${seen.moves} px below the view)`);
      assert.match(seen.lastText, /line \d+/);
    });
  }

  test('text of the rows can be selected with the mouse', async () => {
    const { page } = app;
    await page.getByTestId('diff-list').evaluate((list) => {
      list.scrollTop = 0;
    });
    const cells = page.getByTestId('diff-file-card').first().locator('[data-wrap]');
    const from = await cells.nth(0).boundingBox();
    const to = await cells.nth(1).boundingBox();
    await page.mouse.move(from.x + 1, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width - 2, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
    const selected = await page.evaluate(() => window.getSelection().toString());
    assert.match(selected, /line 1\b[^]*line [12]\b/);
  });
});
