import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, noteName, noteSide, openMergeDialog, openProject } from '../lib/mergeProject.js';
import { gitMergeTaking } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// A thousand notes (noteSide).
const NOTES = 1000;

// A log both lines change every tenth line of (3,000 conflicts), with clean changes of each
// line between them.
const LOG_BLOCKS = 3000;
function logSide(who) {
  const lines = [];
  for (let k = 0; k < LOG_BLOCKS; k++) {
    for (let j = 0; j < 10; j++) {
      const n = k * 10 + j;
      let line = `2026-12-15 12:${String(n % 60).padStart(2, '0')} request ${n} served`;
      if (j === 0 && who !== 'base') {
        line = `2026-12-15 12:00 request ${n} served by the ${who}`;
      } else if (j === 5 && k % 50 === 0 && who === 'target') {
        line = `2026-12-15 request ${n}: a note of the target`;
      } else if (j === 6 && k % 50 === 25 && who === 'source') {
        line = `2026-12-15 request ${n}: a note of the source`;
      }
      lines.push(line);
    }
  }
  return `${lines.join('\n')}\n`;
}

const BINARY = 'assets/logo.bin';
const DELETED = 'docs/old.md';
const binarySide = (who) => Buffer.from([0, 1, 2, who.length, who.charCodeAt(0), 0, 255]);

function sides(who) {
  const files = Object.fromEntries(Array.from({ length: NOTES }, (_, i) => [noteName(i), noteSide(i, who)]));
  files['logs/server.log'] = logSide(who);
  files[BINARY] = binarySide(who);
  // Deleted on the target's line, changed on the source's.
  files[DELETED] = who === 'target' ? null : `old notes\n${who === 'source' ? 'changed by the source\n' : ''}`;
  return files;
}

describe('every undecided conflict taken from the source', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'everyconflict', sides));
    await openProject(h.page, project);
    await openMergeDialog(h.page);
    await h.page.getByTestId('conflict-card').first().waitFor({ timeout: 60000 });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it("writes each text file as git's merge taking the source's side of every conflict, byte for byte", async () => {
    const { page } = h;
    await page.getByTestId('merge-every-conflict-theirs').click();
    assert.equal(
      await page.getByTestId('merge-all-conflicts').textContent(),
      '为 1,001 个文件中的 5,000 个未处理的冲突采用选中版本的内容？两条线上可自动合并的修改都会保留。',
    );
    assert.equal(
      await page.getByTestId('merge-all-left').textContent(),
      '2 个未处理的文件没有可逐个选择的冲突（二进制、在一条线上被删除，或需要整体处理），将保持未处理。',
    );
    await page.getByTestId('merge-all-confirm').click();
    assert.equal(await page.getByTestId('merge-files-decided').textContent(), '已处理 1,001/1,003 个文件');
    // The two it left, taken whole from the source.
    await page.getByTestId('merge-all-theirs').click();
    await page.getByTestId('merge-all-confirm').click();
    await page.getByTestId('merge-message').fill('every conflict from the source');
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 120000 });

    const expected = gitMergeTaking('theirs', sides);
    const texts = Object.keys(sides('base')).filter((p) => p !== BINARY && p !== DELETED);
    const wrong = texts.filter((p) => !readFileSync(join(project, p)).equals(expected[p]));
    assert.deepEqual(wrong, []);
    // git's merge really did keep both lines' clean changes there.
    assert.match(expected[noteName(7)].toString(), /a clean change of the target[\s\S]*the source's ending[\s\S]*a clean change of the source/);
    assert.match(expected['logs/server.log'].toString(), /a note of the target[\s\S]*a note of the source/);
    assert.deepEqual(readFileSync(join(project, BINARY)), binarySide('source'));
    assert.equal(readFileSync(join(project, DELETED), 'utf8'), 'old notes\nchanged by the source\n');
  });
});
