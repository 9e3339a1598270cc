// The real window driven by the keyboard alone: dialogs keep the focus, a version card opens by
// Enter, and a merge is decided and executed without the mouse.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { makeMergeProject, openMergeDialog, openProject, sideOf, versionCard } from '../e2e/lib/mergeProject.js';
import { answerTutorial, startApp, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

const FILES = {
  'a.txt': { base: 'a\nbase\nz\n', target: 'a\ntarget\nz\n', source: 'a\nsource\nz\n' },
  'b.txt': { base: 'b\nbase\nz\n', target: 'b\ntarget\nz\n', source: 'b\nsource\nz\n' },
};

describe('the window by keys', () => {
  let app;
  let project;
  before(async () => {
    app = await startApp(display, { settings: { auto_update: false } });
    await answerTutorial(app.page);
    ({ project } = await makeMergeProject({ backend: { call: app.invoke } }, 'keys', sideOf(FILES)));
    await openProject(app.page, project);
  });
  after(async () => {
    await app?.stop();
    if (project) {
      fs.rmSync(project, { recursive: true, force: true });
    }
  });

  /** Whether the focus is on a control inside the element with this test id. */
  const focusIn = (testId) =>
    app.page.evaluate((id) => {
      const panel = document.querySelector(`[data-testid="${id}"]`);
      return !!panel && panel.contains(document.activeElement) && document.activeElement !== panel;
    }, testId);
  /** Presses Tab `n` times, failing at the first press after which the focus left `testId`. */
  async function tabsStayIn(testId, n) {
    for (let i = 1; i <= n; i++) {
      await app.page.keyboard.press('Tab');
      assert.ok(await focusIn(testId), `the focus left ${testId} after ${i} Tab presses`);
    }
  }
  /** Presses Tab until the focused element matches `selector`, at most 40 times. */
  async function tabTo(selector) {
    for (let i = 0; i < 40; i++) {
      if (await app.page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) {
        return;
      }
      await app.page.keyboard.press('Tab');
    }
    throw new Error(`Tab never reached ${selector}`);
  }

  test('the save dialog keeps the focus for 40 Tab presses and closes on Escape', async () => {
    const { page } = app;
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-dialog').waitFor();
    await waitFor('the message field focused', () => focusIn('save-dialog'));
    await tabsStayIn('save-dialog', 40);
    await page.keyboard.press('Escape');
    await page.getByTestId('save-dialog').waitFor({ state: 'detached' });
  });

  test("Enter on a focused version card opens the version's details, Shift+F10 its menu", async () => {
    const { page } = app;
    const node = page.locator('.react-flow__node').filter({ has: versionCard(page, 'target') });
    await node.focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('commit-info').filter({ hasText: 'target' }).waitFor();
    // Its menu still comes by Shift+F10.
    await node.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByTestId('node-menu').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('node-menu').waitFor({ state: 'detached' });
  });

  test('a merge decided whole by keys keeps the focus and is executed', async () => {
    const { page } = app;
    await openMergeDialog(page);
    // The first undecided card's first decision has the focus.
    await waitFor('a decision focused', () =>
      page.evaluate(() => document.activeElement?.matches('[data-testid="conflict-card"] [data-pane-button]') ?? false),
    );
    await tabsStayIn('merge-dialog', 40);
    for (const file of Object.keys(FILES)) {
      await tabTo(`[data-testid="conflict-card"][data-path="${file}"] [data-pane-button="theirs"]`);
      await page.keyboard.press(file === 'a.txt' ? 'Enter' : 'Space');
      await waitFor(`${file} decided`, async () =>
        (await page.locator(`[data-testid="conflict-card"][data-path="${file}"] [data-testid="conflict-decision"]`).getAttribute('data-decision')) === 'theirs',
      );
    }
    await tabTo('[data-testid="merge-message"]');
    await page.keyboard.type('merged by keys');
    await tabTo('[data-testid="merge-execute"]:not(:disabled)');
    await page.keyboard.press('Enter');
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached' });
    for (const [file, sides] of Object.entries(FILES)) {
      assert.equal(fs.readFileSync(path.join(project, file), 'utf8'), sides.source);
    }
  });
});
