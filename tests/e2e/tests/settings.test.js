import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { missingPrerequisite, startHarness } from '../lib/harness.js';
import { settingsLayout } from '../lib/settingsLayout.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing = missingPrerequisite();

describe('the settings dialog in small windows', { skip: missing ?? false }, () => {
  let h;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    h = await startHarness({ viewport: { width: 960, height: 540 } });
  });
  after(async () => {
    await h?.stop();
  });

  for (const [width, height, scrolls] of [
    [960, 540, true],
    [1000, 600, true],
    [1280, 800, false],
  ]) {
    it(`at ${width} × ${height} keeps its header and close button in view and scrolls its body`, async () => {
      const { page } = h;
      await page.setViewportSize({ width, height });
      await page.getByTestId('open-settings').click();
      await page.getByTestId('settings-dialog').waitFor();
      const layout = await page.evaluate(`(${settingsLayout})()`);
      await page.screenshot({ path: join(SHOTS, `settings-${width}x${height}.png`) });
      await page.getByTestId('settings-overlay').click({ position: { x: 2, y: height - 2 } });
      await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
      assert.ok(layout.dialogTop >= layout.titleBarBottom, JSON.stringify(layout));
      assert.equal(layout.titleShown, true, JSON.stringify(layout));
      assert.equal(layout.closeShown, true, JSON.stringify(layout));
      assert.equal(layout.scrolls, scrolls, JSON.stringify(layout));
      assert.equal(layout.lastControlReached, true, JSON.stringify(layout));
    });
  }
});
