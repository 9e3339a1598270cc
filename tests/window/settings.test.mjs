// The settings dialog in the real window at its smallest size: the title bar stacks above every
// dialog, so the dialog has to keep below it and let its body scroll instead.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { settingsLayout } from '../e2e/lib/settingsLayout.js';
import { answerTutorial, root, startApp, startDisplay } from './harness.mjs';

const outDir = path.join(root, 'tests/window/out');
let display;
let app;

before(async () => {
  display = await startDisplay();
  fs.mkdirSync(outDir, { recursive: true });
  app = await startApp(display);
});
after(async () => {
  await app?.stop();
  display?.stop();
});

describe('the settings dialog at 960 × 540', () => {
  test('keeps its header and close button in view, and its body scrolls to the last control', async () => {
    const { page } = app;
    await answerTutorial(page);
    assert.deepEqual(
      { width: app.geometry().width, height: app.geometry().height },
      { width: 960, height: 540 },
    );
    await page.getByTestId('open-settings').click();
    await page.getByTestId('settings-dialog').waitFor();
    const layout = await page.evaluate(`(${settingsLayout})()`);
    await page.screenshot({ path: path.join(outDir, 'settings-960x540.png') });
    assert.equal(layout.window, '960x540');
    assert.ok(layout.dialogTop >= layout.titleBarBottom, JSON.stringify(layout));
    assert.equal(layout.titleShown, true, JSON.stringify(layout));
    assert.equal(layout.closeShown, true, JSON.stringify(layout));
    assert.equal(layout.scrolls, true, JSON.stringify(layout));
    assert.equal(layout.lastControlReached, true, JSON.stringify(layout));
    await page.getByTestId('settings-close').click();
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
  });
});
