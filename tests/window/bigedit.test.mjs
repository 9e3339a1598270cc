// Manual edit of a text of megabytes in the real window: the editor's document is made in runs,
// typing is handed up as changes, and the merge's arguments cross to the host in pieces. What
// was typed in the middle and at the end must be written byte for byte.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { mergeWithPicks } from '../e2e/lib/mergeOracle.js';
import { makeMergeProject, openMergeDialog, openProject } from '../e2e/lib/mergeProject.js';
import { answerTutorial, SLOW_WAIT, startApp, startDisplay } from './harness.mjs';

let display;
before(async () => {
  display = await startDisplay();
});
after(() => display?.stop());

// About 2.5 MiB of CR LF lines, a few ending in a lone LF: both lines change line 20,000 (the
// conflict) and each changes another line cleanly.
const LINES = 40000;
function sides() {
  const base = Array.from({ length: LINES }, (_, k) => `row ${k} of a long report, some words to fill it out to size${k % 997 === 5 ? '\n' : '\r\n'}`);
  const side = (name, clean) => {
    const lines = base.slice();
    lines[20000] = `row 20000 rewritten by the ${name}\r\n`;
    lines[clean] = `row ${clean} changed cleanly by the ${name}\r\n`;
    return Buffer.from(lines.join(''));
  };
  return { base: Buffer.from(base.join('')), target: side('target', 5000), source: side('source', 35000) };
}

describe('manual edit of a big text', () => {
  let app;
  let project;
  const s = sides();
  before(async () => {
    app = await startApp(display, { settings: { auto_update: false, language: 'en-US' } });
    await answerTutorial(app.page);
    const files = (side) => ({ 'report.txt': s[side] });
    ({ project } = await makeMergeProject({ backend: { call: app.invoke } }, 'bigedit', files));
  });
  after(async () => {
    await app?.stop();
    if (project) {
      fs.rmSync(project, { recursive: true, force: true });
    }
  });

  test('writes what was typed in the middle and at the end byte for byte', async () => {
    const { page } = app;
    const start = mergeWithPicks(s.base, s.target, s.source, ['ours']);
    assert.equal(start.conflicts, 1);
    const text = start.bytes.toString();
    assert.ok(text.length > 2 * 1024 * 1024);
    await openProject(page, project);
    await openMergeDialog(page);
    await page.getByTestId('conflict-edit').click({ timeout: SLOW_WAIT });
    const editor = page.getByTestId('conflict-result');
    await page.locator('[data-testid="conflict-result"] .cm-line').first().waitFor({ timeout: SLOW_WAIT });
    assert.equal(await editor.evaluate((el) => el.cmTile.root.view.state.doc.length), text.length - (text.split('\r\n').length - 1));

    // The start of the line after the conflict's, as a character of the document (a CR LF is one).
    const middle = text.indexOf('row 20001 ');
    const at = middle - (text.slice(0, middle).split('\r\n').length - 1);
    await editor.evaluate((el, at) => el.cmTile.root.view.dispatch({ selection: { anchor: at }, scrollIntoView: true }), at);
    await editor.focus();
    await page.keyboard.type('typed in the middle ');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' and at the end');
    await page.getByTestId('merge-message').fill('edited by hand');
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: SLOW_WAIT });

    const expected = Buffer.from(`${text.slice(0, middle)}typed in the middle \r\n${text.slice(middle)} and at the end`);
    const written = fs.readFileSync(path.join(project, 'report.txt'));
    assert.equal(written.length, expected.length);
    assert.ok(written.equals(expected), 'the file holds the typed text byte for byte');
  });
});
