// Closing the real window while the merge dialog holds decisions: the window manager's close and
// the page's own close button ask first, and the window closes only when the user discards.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { makeMergeProject, openMergeDialog, openProject, sideOf } from '../e2e/lib/mergeProject.js';
import { answerTutorial, sleep, startApp, startDisplay, waitFor } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

describe('closing the window during a merge', () => {
  let app;
  let project;
  before(async () => {
    app = await startApp(display, { settings: { auto_update: false } });
    await answerTutorial(app.page);
    const files = { 'a.txt': { base: 'a\nbase\nz\n', target: 'a\ntarget\nz\n', source: 'a\nsource\nz\n' } };
    // The window's own bridge carries the backend's commands.
    ({ project } = await makeMergeProject({ backend: { call: app.invoke } }, 'leave', sideOf(files)));
  });
  after(async () => {
    await app?.stop();
    if (project) {
      fs.rmSync(project, { recursive: true, force: true });
    }
  });

  /** The window manager's close, as Alt+F4 asks openbox for it. */
  const windowManagerClose = () => {
    app.xdotool('windowactivate', '--sync', app.windowId);
    app.xdotool('key', 'alt+F4');
  };
  const stillOpen = async () => {
    const exit = await Promise.race([app.exited, sleep(1000).then(() => 'running')]);
    return exit === 'running';
  };

  test('asks while a decision is held, stays on "keep working", and closes on discard', async () => {
    const { page } = app;
    await openProject(page, project);
    await openMergeDialog(page);
    await page.getByTestId('conflict-card').waitFor();
    // Nothing decided yet: the window would close at once, so the decision comes first.
    await page.getByTestId('pane-theirs').click();
    await waitFor('the card decided', async () => (await page.getByTestId('conflict-decision').getAttribute('data-decision')) === 'theirs');

    windowManagerClose();
    await page.getByTestId('merge-leave-ask').waitFor();
    assert.match(await page.getByTestId('merge-leave-ask').textContent(), /放弃 1 个文件上的处理决定？/);
    assert.ok(await stillOpen(), 'the window stays while the question is open');
    await page.getByTestId('merge-leave-stay').click();
    assert.equal(await page.getByTestId('merge-leave-ask').count(), 0);
    assert.equal(await page.getByTestId('conflict-decision').getAttribute('data-decision'), 'theirs');

    // The page's own close button asks the same.
    await page.locator('[data-window-button="close"]').click();
    await page.getByTestId('merge-leave-ask').waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.getByTestId('merge-leave-ask').count(), 0);
    assert.ok(await stillOpen());

    windowManagerClose();
    await page.getByTestId('merge-leave-discard').click();
    assert.equal(await app.exited, 0);
  });
});
