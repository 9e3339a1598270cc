// The page's dialogs and version tree in the real window, whose engine is Chromium 102, so that
// nothing the page uses needs a newer browser.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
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

const shot = (name) => app.page.screenshot({ path: path.join(outDir, `${name}.png`) });

describe('the page in the real window', () => {
  let project;
  let repoCommands = true;
  before(async () => {
    // A first start offers the tutorial over the start screen; these tests answer it once.
    await answerTutorial(app.page);
    project = path.join(app.home, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'notes.txt'), 'hello\n');
    // Commands of a family that is not built yet answer with this text instead of working.
    for (const command of ['lirn_init', 'lirn_save', 'lirn_tree']) {
      const probe = await app.invoke(command, { path: path.join(app.home, 'absent', 'x') });
      if (probe.ok === false && String(probe.error).startsWith('not available in this build')) {
        repoCommands = false;
      }
    }
  });

  test('the repository dialog draws in both modes', async () => {
    const { page } = app;
    await page.getByTestId('start-init').click();
    await page.getByTestId('repo-rules').waitFor();
    assert.match(await page.getByTestId('repo-rules').inputValue(), /^# 依赖目录\nnode_modules\//);
    await shot('page-repo-dialog-init');
    await page.getByTestId('repo-mode-open').click();
    assert.equal(await page.getByTestId('repo-rules').count(), 0);
    await page.getByTestId('repo-mode-init').click();
  });

  test('initialises a folder, shows its change, saves it and draws the version', async (t) => {
    if (!repoCommands) {
      t.skip('the backend does not offer the repository commands yet');
      await app.page.getByTestId('repo-cancel').click();
      return;
    }
    const { page } = app;
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-submit').click();
    await page.getByTestId('status-changes').waitFor();
    await page.keyboard.press('Control+s');
    await page.getByTestId('save-message').fill('first');
    await shot('page-save-dialog');
    await page.getByTestId('save-message').press('Enter');
    await page.getByTestId('save-info').filter({ hasText: 'first' }).waitFor();
    await page.getByTestId('save-close').click();
    await page.getByTestId('version-card').waitFor();
    await page.getByTestId('status-clean').waitFor();
    fs.writeFileSync(path.join(project, 'more.txt'), 'more\n');
    await page.getByTestId('status-changes').waitFor();
    // The view was fitted to the first version; the unsaved-changes card appears below it, out of
    // view and so never drawn yet: the fit button brings it in, as a user would.
    await page.locator('.react-flow__controls-fitview').click();
    await page.getByTestId('working-card').waitFor();
    await shot('page-tree-zh-dark');
    await page.getByTestId('open-settings').click();
    await page.getByTestId('lang-en-US').click();
    await page.getByTestId('mode-light').click();
    await page.getByTestId('settings-close').click();
    assert.equal(await page.getByTestId('version-label').textContent(), 'Version 1');
    await shot('page-tree-en-light');
  });
});
