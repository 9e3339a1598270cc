import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { SLOW_WAIT, UI_WAIT } from '../lib/waits.js';

const SHOTS = join(import.meta.dirname, '..', 'test-results');
const missing =
  missingPrerequisite() ?? (await backendLacks(['lirn_init', 'lirn_status', 'lirn_tree', 'lirn_save', 'lirn_diff']));
const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });

const MiB = 1024 * 1024;

/** Differing positions over the longer buffer, counted here on its own, byte by byte. */
function differing(a, b) {
  let n = Math.abs(a.length - b.length);
  for (let i = 0; i < Math.min(a.length, b.length); i++) {
    if (a[i] !== b[i]) {
      n++;
    }
  }
  return n;
}

/** The line of a hex view for the 16 bytes at `offset`: offset, sixteen hex cells, the characters. */
function hexLine(bytes, offset) {
  const row = [...bytes.subarray(offset, offset + 16)];
  const hex = row.map((b) => b.toString(16).toUpperCase().padStart(2, '0')).join(' ');
  const chars = row.map((b) => (b >= 32 && b <= 126 ? String.fromCharCode(b) : '.')).join('');
  return `${offset.toString(16).toUpperCase().padStart(8, '0')}  ${hex}  ${chars}`;
}

/** The first line of a hex view for these bytes. */
const firstHexLine = (bytes) => hexLine(bytes, 0);

// Files larger than a comparison sends whole: their records carry the first bytes of each side,
// each side's size and the count of differing bytes.
const movieOld = randomBytes(3 * MiB);
const movieNew = Buffer.concat([movieOld, randomBytes(MiB)]);
for (const at of [3, 100, 5000, 70_000, 2 * MiB + 7, 3 * MiB - 1]) {
  movieNew[at] ^= 0x5a;
}
// A log that counts as bytes only because of one byte deep inside it that is not UTF-8.
const logLine = (n) => `2026-12-05 12:42 INFO worker-3 handled request ${String(n).padStart(7, '0')} in 77 ms\n`;
const logOld = Buffer.from(Array.from({ length: 47_500 }, (_, i) => logLine(i)).join(''));
const logNew = Buffer.from(logOld);
logNew[2_000_000] = 0xff;
// A picture of a previewed kind above the size the Preview shows whole.
const photoOld = Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), randomBytes(9 * MiB - 8)]);
const photoNew = Buffer.from(photoOld);
photoNew[9 * MiB - 1] ^= 1;

// A clip changed only past its first mebibyte and grown by 5,000 bytes, so that both sizes read
// "2.00 MiB"; and a file small enough to travel whole, changed only past its first 4,096 bytes.
const clipOld = randomBytes(2 * MiB);
const clipNew = Buffer.concat([clipOld, randomBytes(5000)]);
clipNew[MiB + 5] ^= 0x01;
const dataOld = randomBytes(100_000);
const dataNew = Buffer.from(dataOld);
dataNew[50_000] ^= 0xff;

const FILES = [
  ['app.log', logOld, logNew],
  ['media/clip.mp4', clipOld, clipNew],
  ['media/data.bin', dataOld, dataNew],
  ['media/movie.mp4', movieOld, movieNew],
  ['media/photo.png', photoOld, photoNew],
];

describe('comparing big binary files, against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-binary-'));
    mkdirSync(join(project, 'media'));
    h = await startHarness({ viewport: { width: 1300, height: 800 } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    for (const version of [1, 2]) {
      for (const [path, v1, v2] of FILES) {
        writeFileSync(join(project, path), version === 1 ? v1 : v2);
      }
      const saved = await h.backend.call('lirn_save', { path: project, message: `v${version}` });
      assert.ok(saved.ok, saved.error);
    }
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('version-card').filter({ hasText: 'v2' }).waitFor();
    await page.getByTestId('version-card').filter({ hasText: 'v1' }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await page.getByTestId('version-card').filter({ hasText: 'v2' }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-compare').click();
    await page.getByTestId('diff-file-card').first().waitFor({ timeout: SLOW_WAIT });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const card = (path) => h.page.locator(`[data-testid="diff-file-card"][data-path="${path}"]`);

  /**
   * The card of `path`, brought into view: the list draws only the cards near its visible part,
   * and places them again as drawn cards get their real heights, so it scrolls until the card
   * stays drawn at the top of the list.
   */
  async function bringCard(path) {
    for (const end = Date.now() + UI_WAIT; Date.now() < end; ) {
      const placed = await h.page.getByTestId('diff-list').evaluate((list, path) => {
        const el = list.querySelector(`[data-testid="diff-file-card"][data-path="${path}"]`);
        if (!el) {
          // Down the list, and from its top again once at its end.
          list.scrollTop = list.scrollTop >= list.scrollHeight - list.clientHeight - 1 ? 0 : list.scrollTop + 400;
          return false;
        }
        el.scrollIntoView({ block: 'start' });
        return true;
      }, path);
      await h.page.waitForTimeout(100);
      if (placed && (await card(path).count()) > 0) {
        return card(path);
      }
    }
    throw new Error(`the card of ${path} never stayed drawn`);
  }

  async function summary(path) {
    const c = await bringCard(path);
    await c.getByTestId('binary-diff').waitFor({ timeout: SLOW_WAIT });
    return c;
  }

  it('a changed binary file shows both whole sizes, the exact count of differing bytes and its first bytes', async () => {
    const c = await summary('media/movie.mp4');
    const n = differing(movieOld, movieNew);
    assert.equal(await c.getByTestId('binary-diff').locator('> div').first().textContent(), `对比前3.00 MiB对比后4.00 MiB变更${n} 字节不同`);
    const [before, after] = await c.getByTestId('hex-view').all();
    assert.match(await before.textContent(), /^对比前3\.00 MiB/);
    assert.ok((await after.textContent()).includes(firstHexLine(movieNew)), 'the first bytes of the new side');
    assert.match(await after.textContent(), /仅显示前 4096 字节$/);
    // The first two changed bytes lie in the part shown, and are the only ones marked there (in
    // the hex column; a changed byte that reads as a space has no mark in the character column).
    const marked = await after.locator('.text-amber').allTextContents();
    assert.deepEqual(
      marked.filter((m) => /^[0-9A-F]{2}$/.test(m)),
      [3, 100].map((at) => movieNew[at].toString(16).toUpperCase().padStart(2, '0')),
      marked.join(' '),
    );
    await shot(h.page, 'binary-summary-zh-dark');
  });

  it('a big text with one byte that is not UTF-8 shows as bytes with its sizes and one differing byte', async () => {
    const c = await summary('app.log');
    const size = '2.90 MiB';
    assert.equal(logOld.length, logNew.length);
    assert.equal((logOld.length / MiB).toFixed(2), '2.90');
    assert.equal(await c.getByTestId('binary-diff').locator('> div').first().textContent(), `对比前${size}对比后${size}变更1 字节不同`);
    assert.equal(await c.getByTestId('annotated-diff').count(), 0);
  });

  /** Each hex view's lines (its block of rows) and its marked cells. */
  async function hexViews(c) {
    const views = await c.getByTestId('hex-view').all();
    return Promise.all(
      views.map(async (v) => ({
        lines: (await v.locator('pre').textContent()).split('\n'),
        range: (await v.getByTestId('hex-range').count()) ? await v.getByTestId('hex-range').textContent() : null,
        marked: await v.locator('.text-amber').allTextContents(),
      })),
    );
  }

  it('a big binary changed past its first mebibyte shows the changed bytes in both views, rows labelled with their offsets', async () => {
    const c = await summary('media/clip.mp4');
    // Four rows before the row of the first difference, at 1 MiB + 5.
    const start = MiB - 64;
    const [before, after] = await hexViews(c);
    assert.equal(before.lines[0], hexLine(clipOld, start));
    assert.equal(after.lines[0], hexLine(clipNew, start));
    assert.equal(after.lines[4], hexLine(clipNew, MiB));
    assert.notEqual(before.lines[4], after.lines[4]);
    const hex = (b) => b.toString(16).toUpperCase().padStart(2, '0');
    // The one changed byte, marked in each view's hex column (its character is marked too).
    assert.equal(before.marked[0], hex(clipOld[MiB + 5]));
    assert.equal(after.marked[0], hex(clipNew[MiB + 5]));
    assert.equal(before.range, `自偏移 000FFFC0 起显示 4096 字节，共 ${2 * MiB} 字节`);
    assert.equal(after.range, `自偏移 000FFFC0 起显示 4096 字节，共 ${2 * MiB + 5000} 字节`);
    assert.equal(await c.getByTestId('binary-first-difference').textContent(), '第一处不同位于偏移 00100005');
    assert.equal(await c.getByTestId('binary-exact-sizes').textContent(), `大小相差 5000 字节：${2 * MiB} → ${2 * MiB + 5000} 字节`);
    await c.scrollIntoViewIfNeeded();
    await shot(h.page, 'binary-deep-change-zh-dark');
  });

  it('a binary sent whole and changed past its first 4,096 bytes shows the changed byte the same way', async () => {
    const c = await summary('media/data.bin');
    const start = Math.floor(50_000 / 16) * 16 - 64;
    const [before, after] = await hexViews(c);
    assert.equal(before.lines[0], hexLine(dataOld, start));
    assert.equal(after.lines[0], hexLine(dataNew, start));
    assert.equal(after.marked[0], dataNew[50_000].toString(16).toUpperCase().padStart(2, '0'));
    assert.equal(after.range, `自偏移 ${start.toString(16).toUpperCase().padStart(8, '0')} 起显示 4096 字节，共 100000 字节`);
    assert.equal(await c.getByTestId('binary-first-difference').textContent(), `第一处不同位于偏移 ${(50_000).toString(16).toUpperCase().padStart(8, '0')}`);
  });

  it('the Preview shows the bytes of a big picture around its change with a note, and of other big files under their whole size', async () => {
    const { page } = h;
    await page.getByTestId('diff-mode-preview').click();
    const photo = await bringCard('media/photo.png');
    await photo.getByTestId('preview-picture-cut').waitFor();
    // Its one changed byte is its last: the bytes carried begin four rows before that row.
    assert.equal(await photo.getByTestId('preview-picture-cut').textContent(), '图片过大（9.00 MiB），仅显示第一处变化附近的字节');
    assert.ok((await photo.getByTestId('hex-view').textContent()).includes(hexLine(photoNew, 9 * MiB - 16 - 64)));
    assert.equal(await photo.locator('img').count(), 0);
    const movie = await bringCard('media/movie.mp4');
    assert.match(await movie.getByTestId('binary-preview').textContent(), /二进制文件\|MP4\|大小：4\.00 MiB/);
    await shot(page, 'binary-preview-zh-dark');
    await page.getByTestId('diff-mode-annotated').click();
  });
});
