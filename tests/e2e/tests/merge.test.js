import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { closeMergeDialog } from '../lib/mergeProject.js';
import { SLOW_WAIT } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

// Files too large for the merge preview to carry whole: a log whose three versions change the
// same line, and a binary that differs everywhere.
const LINES = 8000;
const log = (word) =>
  Buffer.from(
    Array.from({ length: LINES }, (_, i) =>
      i === LINES / 2 ? `2026-12-05 12:42 INFO ${word} changed this line\n` : `2026-12-05 12:42 INFO worker-3 handled request ${i} in 77 ms\n`,
    ).join(''),
  );
const sides = {
  base: { log: log('base'), movie: randomBytes(400 * 1024) },
  target: { log: log('target'), movie: randomBytes(400 * 1024) },
  source: { log: log('source'), movie: randomBytes(400 * 1024) },
};

describe('a merge of files too large to travel whole', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-merge-'));
    const call = async (cmd, args) => {
      const reply = await h.backend.call(cmd, { path: project, ...args });
      assert.ok(reply.ok, `${cmd}: ${reply.error}`);
      return reply.value;
    };
    const write = (side) => {
      writeFileSync(join(project, 'app.log'), side.log);
      writeFileSync(join(project, 'movie.mp4'), side.movie);
    };
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    await call('lirn_init', {});
    write(sides.base);
    const base = await call('lirn_save', { message: 'base' });
    write(sides.target);
    await call('lirn_save', { message: 'target' });
    await call('lirn_backtrack', { target: base.hash, allowDirty: false });
    write(sides.source);
    await call('lirn_save', { message: 'source' });
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await card('source').waitFor();
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const card = (message) => h.page.getByTestId('version-card').filter({ hasText: message });

  /** Opens the dialog merging "source" into "target"; resolves the two conflict cards. */
  async function openMerge() {
    const { page } = h;
    // A case that failed may have left its dialog open.
    if (await page.getByTestId('merge-dialog').isVisible()) {
      await closeMergeDialog(page);
    }
    await card('source').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await card('target').click({ button: 'right', force: true });
    await page.getByTestId('ctx-merge').click();
    await page.getByTestId('conflict-card').nth(1).waitFor({ timeout: SLOW_WAIT });
    const cards = page.getByTestId('conflict-card');
    return { log: cards.filter({ hasText: 'app.log' }), movie: cards.filter({ hasText: 'movie.mp4' }) };
  }

  const PANES = { base: 'pane-base', target: 'pane-ours', source: 'pane-theirs' };
  let merges = 0;

  it('shows the conflicting line of the log on each side, far past its first part, and each side of the binary by its size', async () => {
    const cards = await openMerge();
    // The conflict is at line 4,001, about 220 KB into each side.
    const changed = LINES / 2 + 1;
    for (const [side, pane] of Object.entries(PANES)) {
      const text = cards.log.getByTestId(pane).getByTestId('pane-text');
      assert.match(await text.textContent(), new RegExp(`INFO ${side} changed this line`), `the ${side}'s pane`);
      const [first, last] = (await text.getByTestId('pane-region-head').first().textContent()).match(/^第 ([\d,]+)–([\d,]+) 行$/).slice(1).map((n) => Number(n.replace(/,/g, '')));
      assert.ok(first <= changed && changed <= last, `the ${side}'s part holds line ${changed}: ${first}–${last}`);
      assert.equal(await text.getByTestId('pane-note').first().textContent(), `… ${(first - 1).toLocaleString('en-US')} 行没有冲突`);
    }
    assert.equal(await cards.log.getByTestId('pane-first-part').count(), 0);
    assert.deepEqual(await cards.movie.getByTestId('pane-side').allTextContents(), Array(3).fill('二进制文件，400.0 KiB'));
    assert.equal(await cards.movie.getByTestId('conflict-hint').textContent(), '二进制文件无法在此编辑；请在上方选择一个版本。');
    await h.page.getByTestId('merge-close').click();
  });

  for (const [logSide, movieSide] of [
    ['base', 'base'],
    ['target', 'target'],
    ['source', 'source'],
    ['base', 'source'],
  ]) {
    it(`keeps the ${logSide}'s log and the ${movieSide}'s movie byte for byte`, async () => {
      const { page } = h;
      const cards = await openMerge();
      // The movie cannot be edited here; the log can, from its whole texts (the page speaks its
      // default language, Chinese).
      assert.equal(await cards.movie.getByTestId('conflict-edit').isDisabled(), true);
      assert.equal(await cards.log.getByTestId('conflict-edit').isDisabled(), false);
      assert.equal(await cards.log.getByTestId('conflict-hint').textContent(), '点击上方任意版本块，将它作为这个文件的最终结果。');
      if (merges === 0) {
        mkdirSync(SHOTS, { recursive: true });
        await page.screenshot({ path: join(SHOTS, 'merge-dialog-cut-files.png') });
      }
      await cards.log.getByTestId(PANES[logSide]).click();
      await cards.movie.getByTestId(PANES[movieSide]).click();
      merges++;
      await page.getByTestId('merge-message').fill(`merge ${merges}`);
      await page.getByTestId('merge-execute').click();
      await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: SLOW_WAIT });
      assert.ok(readFileSync(join(project, 'app.log')).equals(sides[logSide].log), `app.log is not the ${logSide}'s`);
      assert.ok(readFileSync(join(project, 'movie.mp4')).equals(sides[movieSide].movie), `movie.mp4 is not the ${movieSide}'s`);
    });
  }
});
