import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { editorText } from '../lib/editor.js';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject, sideOf } from '../lib/mergeProject.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_merge_texts']));

// Two logs too large for the preview to carry whole, one with LF line ends and one with CR LF,
// each with three conflicts and clean changes on both lines.
const LINES = 30000;
const logLine = (k) => `2026-12-05 12:42 INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms`;
function bigLog(side, end) {
  const changes = {};
  for (const k of [5000, 15000, 25000]) {
    if (side !== 'base') {
      changes[k] = `2026-12-05 12:42 WARN ${side} rewrote request ${k}`;
    }
  }
  for (let j = 0; j < 20; j++) {
    const k = side === 'target' ? 100 + j * 1000 : side === 'source' ? 600 + j * 1000 : 0;
    if (k) {
      changes[k] = `2026-12-05 12:42 INFO ${side} cleanly changed ${k}`;
    }
  }
  return Buffer.from(Array.from({ length: LINES }, (_, i) => `${changes[i + 1] ?? logLine(i + 1)}${end}`).join(''));
}
const FILES = {
  'lf.log': { end: '\n' },
  'crlf.log': { end: '\r\n' },
};
for (const f of Object.values(FILES)) {
  f.base = bigLog('base', f.end);
  f.target = bigLog('target', f.end);
  f.source = bigLog('source', f.end);
}

describe('manual edit of a text too large for the preview', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'bigedit', sideOf(FILES)));
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('opens from the whole texts, fetched on the click, and writes what was typed byte for byte with LF and CR LF', async () => {
    const { page } = h;
    await openProject(page, project);
    await openMergeDialog(page);
    await page.getByTestId('conflict-card').nth(1).waitFor();
    const preview = h.calls.find((c) => c.command === 'lirn_merge_preview');
    assert.ok(preview);

    const expected = {};
    for (const [name, f] of Object.entries(FILES)) {
      const card = page.locator(`[data-testid="conflict-card"][data-path="${name}"]`);
      await card.scrollIntoViewIfNeeded();
      const asked = h.calls.filter((c) => c.command === 'lirn_merge_texts').length;
      await card.getByTestId('conflict-edit').click();
      const editor = card.getByTestId('conflict-result');
      await editor.waitFor();
      const fetched = h.calls.filter((c) => c.command === 'lirn_merge_texts').slice(asked);
      assert.deepEqual(
        fetched.map((c) => c.args.file),
        [name],
        `${name} was carried cut, so its editor fetches its whole texts`,
      );
      // Undecided blocks keep the target's lines; both lines' clean changes are in.
      const start = mergeWithPicks(f.base, f.target, f.source, ['ours', 'ours', 'ours']);
      assert.equal(start.conflicts, 3);
      assert.ok((await editorText(editor)) === start.bytes.toString(), `${name} does not start from the merge with the target's lines`);
      // Typed at the end, a new line started with Enter, and one line changed in the middle.
      await editor.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type('typed at the end');
      await page.keyboard.press('Enter');
      await page.keyboard.type('and a new line');
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('End');
      await page.keyboard.type(' (first line edited)');
      const text = start.bytes.toString();
      const firstEnd = text.indexOf(f.end);
      expected[name] = Buffer.from(
        `${text.slice(0, firstEnd)} (first line edited)${text.slice(firstEnd)}typed at the end${f.end}and a new line`,
      );
    }
    await page.getByTestId('merge-message').fill('edited by hand');
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 60000 });
    for (const name of Object.keys(FILES)) {
      const written = readFileSync(join(project, name));
      assert.ok(written.equals(expected[name]), `${name} is not written as edited (${written.length} bytes, ${expected[name].length} expected)`);
    }
  });
});
