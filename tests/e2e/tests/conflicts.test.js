import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject, sideOf } from '../lib/mergeProject.js';
import { SLOW_WAIT, UI_WAIT, waitUntil } from '../lib/waits.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

/** Lines 1..n of a side, with `changes` (line number -> text) in place; `end` between lines. */
function text(n, changes = {}, { end = '\n', last = true, word = 'line' } = {}) {
  const out = [];
  for (let k = 1; k <= n; k++) {
    if (changes[k] !== null) {
      out.push(`${changes[k] ?? `${word} ${k}`}${k < n || last ? end : ''}`);
    }
  }
  return Buffer.from(out.join(''));
}

// Small files, each merged as text with conflicts and clean changes on both lines.
const SMALL = {
  // The target changed lines 10 and 150, the source lines 10 and 80.
  'notes.txt': {
    base: text(200, {}, { word: 'note line' }),
    target: text(200, { 10: 'target wrote line 10', 150: 'target wrote line 150' }, { word: 'note line' }),
    source: text(200, { 10: 'source wrote line 10', 80: 'source wrote line 80' }, { word: 'note line' }),
    picks: ['both'],
  },
  // CR LF, conflicts on the first and the last line, and no line end after the last line.
  'edges.txt': {
    base: text(30, {}, { end: '\r\n', last: false }),
    target: text(30, { 1: 'target first', 30: 'target last' }, { end: '\r\n', last: false }),
    source: text(30, { 1: 'source first', 15: 'source middle', 30: 'source last' }, { end: '\r\n', last: false }),
    picks: ['theirs', 'both'],
  },
  // Four conflicts, one for each pick; in the third the target deleted its line.
  'mix.txt': {
    base: text(40),
    target: text(40, { 5: 'target 5', 15: 'target 15', 25: null, 35: 'target 35', 20: 'target clean 20' }),
    source: text(40, { 5: 'source 5', 15: 'source 15', 25: 'source 25', 35: 'source 35', 30: 'source clean 30' }),
    picks: ['ours', 'theirs', 'both', 'base'],
  },
};

// Files too large to travel whole: a log with three conflicts and fifty clean changes on each
// line, and a table with a conflict every 40 rows, more than the record has room for.
const LOG_LINES = 30000;
const logLine = (k) => `2026-12-05 12:42 INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms`;
function bigLog(side) {
  const changes = {};
  for (const k of [5000, 15000, 25000]) {
    changes[k] = side === 'base' ? logLine(k) : `2026-12-05 12:42 WARN ${side} rewrote request ${k}`;
  }
  for (let j = 0; j < 50; j++) {
    const k = side === 'target' ? 100 + j * 500 : side === 'source' ? 300 + j * 500 : 0;
    if (k) {
      changes[k] = `2026-12-05 12:42 INFO ${side} cleanly changed ${k}`;
    }
  }
  return Buffer.from(Array.from({ length: LOG_LINES }, (_, i) => `${changes[i + 1] ?? logLine(i + 1)}\n`).join(''));
}
const ROWS = 50000;
const TABLE_CONFLICTS = Math.floor(ROWS / 40);
function bigTable(side) {
  const out = ['id,name,value\n'];
  for (let k = 1; k <= ROWS; k++) {
    const conflict = k % 40 === 20 && side !== 'base';
    out.push(conflict ? `${k},${side} row ${k},${k % 97}\n` : `${k},item ${k},${(k * 7919) % 1000}\n`);
  }
  return Buffer.from(out.join(''));
}
const BIG = {
  'app.log': { base: bigLog('base'), target: bigLog('target'), source: bigLog('source'), picks: ['theirs', 'both', 'base'] },
  'rows.csv': {
    base: bigTable('base'),
    target: bigTable('target'),
    source: bigTable('source'),
    picks: ['ours', ...Array(TABLE_CONFLICTS - 1).fill('theirs')],
  },
};

// A one-line JSON of 54 KB: the target inserts a key at 60 % of the line, the source changes a
// value at 30 %.
const ENTRIES = Array.from({ length: 2450 }, (_, k) => `"key${k}":"value ${k}"`);
const jsonLine = (list) => `{${list.join(',')}}\n`;
const ONE_LINE = {
  'data.json': {
    base: Buffer.from(jsonLine(ENTRIES)),
    target: Buffer.from(jsonLine([...ENTRIES.slice(0, 1470), '"inserted":"by the target"', ...ENTRIES.slice(1470)])),
    source: Buffer.from(jsonLine(ENTRIES.map((e, k) => (k === 735 ? `"key${k}":"changed by the source"` : e)))),
  },
};

// Files deleted on one line and changed in a few places on the other.
const DELETED = {
  'gone-in-target.txt': {
    base: text(100),
    target: null,
    source: text(100, { 10: 'source 10', 50: 'source 50', 90: 'source 90' }),
  },
  'gone-in-source.txt': {
    base: text(100),
    target: text(100, { 20: 'target 20', 70: 'target 70' }),
    source: null,
  },
};

async function openMerge(page, cards) {
  await openMergeDialog(page);
  await page.getByTestId('conflict-card').nth(cards - 1).waitFor({ timeout: SLOW_WAIT });
  return (path) => page.locator(`[data-testid="conflict-card"][data-path="${path}"]`);
}

/** Clicks, in the card's By conflict view, each shown block's pick in order. */
async function pickBlocks(card, picks) {
  await card.getByTestId('conflict-by-block').click();
  for (const [k, pick] of picks.entries()) {
    const block = card.locator(`[data-testid="conflict-block"][data-block="${k}"]`);
    await block.getByTestId(`block-pick-${pick}`).click();
    assert.equal(await block.getByTestId(`block-pick-${pick}`).getAttribute('aria-pressed'), 'true');
  }
}

async function executeMerge(page, message) {
  await page.getByTestId('merge-message').fill(message);
  await page.getByTestId('merge-execute').click();
  await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: SLOW_WAIT });
}

function assertWritten(project, files) {
  for (const [name, f] of Object.entries(files)) {
    const oracle = mergeWithPicks(f.base, f.target, f.source, f.picks);
    assert.equal(oracle.conflicts, f.picks.length, `${name}: git finds ${oracle.conflicts} conflicts`);
    const written = readFileSync(join(project, name));
    assert.ok(written.equals(oracle.bytes), `${name} is not the merge with the picks ${f.picks.slice(0, 5).join(', ')}`);
  }
}

/**
 * A crossed history: both lines change a file each (x1 a.txt, y1 b.txt) and d.txt differently,
 * each merges the other's first version keeping its own d.txt, then each takes back the other's
 * first change and changes that file elsewhere, and both change c.txt's line 5. The two last
 * versions have two lowest common ancestors, x1 and y1; git merges a.txt and b.txt cleanly.
 */
async function makeCrossedProject(h) {
  const project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-crossed-'));
  const call = async (cmd, args) => {
    const reply = await h.backend.call(cmd, { path: project, ...args });
    assert.ok(reply.ok, `${cmd}: ${reply.error}`);
    return reply.value;
  };
  const write = (changes) => {
    for (const name of ['a.txt', 'b.txt', 'c.txt', 'd.txt']) {
      writeFileSync(join(project, name), text(40, changes[name] ?? {}, { word: name }));
    }
  };
  const keepTarget = [{ path: 'd.txt', choice: 'ours', content: null, contentBase64: null }];
  await call('lirn_init', {});
  write({});
  const base = await call('lirn_save', { message: 'base' });
  write({ 'a.txt': { 10: 'x1 a' }, 'd.txt': { 20: 'x1 d' } });
  const x1 = await call('lirn_save', { message: 'x1' });
  await call('lirn_backtrack', { target: base.hash, allowDirty: false });
  write({ 'b.txt': { 10: 'y1 b' }, 'd.txt': { 20: 'y1 d' } });
  const y1 = await call('lirn_save', { message: 'y1' });
  await call('lirn_merge', { source: y1.hash, target: x1.hash, resolutions: keepTarget, message: 'x2' });
  write({ 'a.txt': { 10: 'x1 a', 30: 'x3 a' }, 'd.txt': { 20: 'x1 d' }, 'c.txt': { 5: 'x3 c' } });
  await call('lirn_save', { message: 'target' });
  await call('lirn_merge', { source: x1.hash, target: y1.hash, resolutions: keepTarget, message: 'y2' });
  write({ 'a.txt': { 35: 'y3 a' }, 'b.txt': { 10: 'y1 b', 30: 'y3 b' }, 'd.txt': { 20: 'y1 d' }, 'c.txt': { 5: 'y3 c' } });
  await call('lirn_save', { message: 'source' });
  return project;
}

describe('conflicts decided one by one', { skip: missing ?? false }, () => {
  let h;
  let project;
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });
  /** A fresh page on a fresh project of these files, its merge dialog open. */
  async function start(files) {
    await h?.stop();
    if (project) {
      rmSync(project, { recursive: true, force: true });
    }
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'blocks', sideOf(files)));
    await openProject(h.page, project);
    return openMerge(h.page, Object.keys(files).length);
  }

  it('says what a whole-file pick drops, then writes the picks made by mouse on small files byte for byte', async () => {
    const card = await start(SMALL);
    const notes = card('notes.txt');
    // The page speaks its default language, Chinese.
    const drops = {
      'pane-ours': ['将丢弃选中版本中 1 处可自动合并的修改'],
      'pane-theirs': ['将丢弃目标版本中 1 处可自动合并的修改'],
      'pane-base': ['将丢弃选中版本中 1 处可自动合并的修改', '将丢弃目标版本中 1 处可自动合并的修改'],
    };
    for (const [pane, lines] of Object.entries(drops)) {
      await notes.getByTestId(pane).click();
      assert.deepEqual(await notes.getByTestId('conflict-drops').locator('div').allTextContents(), lines, pane);
    }
    for (const [name, f] of Object.entries(SMALL)) {
      await pickBlocks(card(name), f.picks);
      assert.equal(await card(name).getByTestId('blocks-decided').textContent(), `已处理 ${f.picks.length}/${f.picks.length} 个冲突`);
    }
    // A block without lines in the target's side is marked where they would stand.
    assert.equal(await card('mix.txt').locator('[data-block="2"]').getByTestId('block-empty-side').count(), 1);
    await executeMerge(h.page, 'one by one');
    assertWritten(project, SMALL);
  });

  it('of a crossed history, are those git finds, and offer no base where the bases\' own merge conflicted', async () => {
    await h?.stop();
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    const crossed = await makeCrossedProject(h);
    try {
      await openProject(h.page, crossed);
      const card = await openMerge(h.page, 2);
      assert.match(await h.page.getByTestId('merge-summary').textContent(), /^2 个文件有冲突（共 \d+ 个冲突）· 2 个自动合并$/);
      assert.deepEqual(await h.page.getByTestId('conflict-card').evaluateAll((cards) => cards.map((c) => c.dataset.path)), ['c.txt', 'd.txt']);
      assert.equal(await card('c.txt').getByTestId('conflict-base-conflicted').count(), 0);
      // The two common ancestors x1 and y1 are versions 2 and 3 of the graph, in either order.
      assert.equal(
        await card('d.txt').getByTestId('conflict-base-conflicted').textContent(),
        '共同祖先由 版本 2 和 版本 3 合并而成。其中长标记（<<<<<<<<< … >>>>>>>>>）之间的行，是这些版本内容不一致的地方，因此不能选用。',
      );
      assert.equal(await card('d.txt').getByTestId('pane-base-made').textContent(), '由 版本 2 和 版本 3 合并而成');
      await card('d.txt').getByTestId('pane-base').click();
      assert.equal(await card('d.txt').getByTestId('pane-base').getAttribute('data-selected'), 'false');
      await card('d.txt').getByTestId('conflict-by-block').click();
      assert.ok((await card('d.txt').getByTestId('block-pick-ours').count()) > 0);
      assert.equal(await card('d.txt').getByTestId('block-pick-base').count(), 0);
    } finally {
      rmSync(crossed, { recursive: true, force: true });
    }
  });

  it('lists every block of a cut file, fetches the lines of those past its record near the view, and writes picks on them byte for byte', async () => {
    const card = await start(BIG);
    await pickBlocks(card('app.log'), BIG['app.log'].picks);
    assert.equal(await card('app.log').getByTestId('blocks-decided').textContent(), '已处理 3/3 个冲突');
    const table = card('rows.csv');
    await table.getByTestId('conflict-by-block').click();
    await table.getByTestId('blocks-all-theirs').click();
    await table.locator('[data-testid="conflict-block"][data-block="0"]').getByTestId('block-pick-ours').click();
    // The record carries the regions of the first blocks, as many as its budget allows: the
    // others are fetched.
    const asked = h.calls.length;
    const fetched = () => h.calls.slice(asked).filter((c) => c.command === 'lirn_merge_blocks').map((c) => c.args);
    // Held on their way, the blocks the list comes to show placeholders as high as the blocks.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    h.hold = (command) => (command === 'lirn_merge_blocks' ? held : null);
    const last = TABLE_CONFLICTS - 1;
    const lastBlock = await scrollToBlock(table, last);
    assert.equal(await lastBlock.locator('[data-testid="block-placeholder"]').count(), 1);
    const placeholderHeight = await lastBlock.evaluate((el) => el.getBoundingClientRect().height);
    release();
    h.hold = null;
    await lastBlock.getByTestId('block-placeholder').waitFor({ state: 'detached' });
    assert.equal(await lastBlock.evaluate((el) => el.getBoundingClientRect().height), placeholderHeight);
    assert.match(await lastBlock.textContent(), new RegExp(`^冲突 ${TABLE_CONFLICTS.toLocaleString('en-US')}/${TABLE_CONFLICTS.toLocaleString('en-US')}`));
    // Its lines are the table's: row k is line k + 1, the last conflict at row 49,980.
    const row = ROWS - 20;
    assert.deepEqual(
      await lastBlock.locator('[data-in-block="true"]').allTextContents(),
      [`${row},item ${row},${(row * 7919) % 1000}`, `${row},target row ${row},${row % 97}`, `${row},source row ${row},${row % 97}`],
    );
    assert.ok(fetched().length > 0 && fetched().every((a) => a.file === 'rows.csv' && a.first > 0 && a.count > 1), JSON.stringify(fetched()));
    await lastBlock.getByTestId('block-pick-base').click();
    const picks = BIG['rows.csv'].picks.slice();
    picks[last] = 'base';
    const middle = await scrollToBlock(table, 1100);
    await middle.getByTestId('block-placeholder').waitFor({ state: 'detached' });
    await middle.getByTestId('block-pick-both').click();
    picks[1100] = 'both';
    assert.equal(await table.getByTestId('blocks-decided').textContent(), `已处理 ${TABLE_CONFLICTS.toLocaleString('en-US')}/${TABLE_CONFLICTS.toLocaleString('en-US')} 个冲突`);
    await executeMerge(h.page, 'big ones');
    assertWritten(project, { ...BIG, 'rows.csv': { ...BIG['rows.csv'], picks } });
  });

  it('marks where a one-line file\'s sides differ, each side opening on its first difference', async () => {
    const card = (await start(ONE_LINE))('data.json');
    await card.getByTestId('conflict-by-block').click();
    const block = card.locator('[data-testid="conflict-block"][data-block="0"]');
    const side = (pane) => block.locator(`[data-side="${pane}"]`);
    // The inserted key is marked, and on screen in the target's column as it opens.
    const key = side('ours').getByTestId('changed-span').filter({ hasText: 'inserted' });
    assert.equal(await key.count(), 1);
    const inView = await key.evaluate((el) => {
      const span = el.getBoundingClientRect();
      const pane = el.closest('[data-lines]').parentElement.getBoundingClientRect();
      return span.left >= pane.left && span.left + 20 <= pane.right && span.width > 0;
    });
    assert.ok(inView, 'the inserted key is not on screen in the target\'s column');
    // The part begins 8 characters before the first difference, which follows the key's quote.
    const before = ONE_LINE['data.json'].target.indexOf('"inserted"') + 1 - 8;
    assert.equal(await side('ours').getByTestId('line-before').textContent(), `… 前面还有 ${(before / 1024).toFixed(1)} KiB`);
    // The source's column opens on its changed value.
    const value = side('theirs').getByTestId('changed-span').first();
    assert.ok(await value.evaluate((el) => el.closest('[data-lines]').textContent.includes('"changed by the source"')));
    assert.equal(await side('theirs').getByTestId('line-before').count(), 1);
    // The base shows the part the target does, and scrolls with it.
    assert.equal(await side('base').getByTestId('line-before').textContent(), await side('ours').getByTestId('line-before').textContent());
    const scroller = (pane) => side(pane).locator('[data-lines]').locator('..');
    await scroller('ours').evaluate((el) => (el.scrollLeft = 200));
    // The base follows on the target's scroll event; the check below says what it shows if not.
    const baseLeft = async () => ({ ok: (await scroller('base').evaluate((el) => el.scrollLeft)) === 200 });
    await waitUntil('the base scrolled with the target', baseLeft).catch(() => {});
    assert.deepEqual(
      await Promise.all(['base', 'theirs'].map((p) => scroller(p).evaluate((el) => el.scrollLeft))),
      [200, 0],
    );
  });

  it('warns that keeping the side that deleted a file drops the file and the other side\'s changes', async () => {
    const card = await start(DELETED);
    const drops = async (path, pane) => {
      await card(path).getByTestId(pane).click();
      return card(path).getByTestId('conflict-drops').locator('div').allTextContents();
    };
    assert.deepEqual(await drops('gone-in-target.txt', 'pane-ours'), ['将删除这个文件，并丢弃选中版本对它的 3 处修改']);
    assert.equal(await card('gone-in-target.txt').getByTestId('pane-theirs').click().then(() => card('gone-in-target.txt').getByTestId('conflict-drops').count()), 0);
    assert.deepEqual(await drops('gone-in-source.txt', 'pane-theirs'), ['将删除这个文件，并丢弃目标版本对它的 2 处修改']);
  });
});

/** Scrolls a card's block list until block `index` is drawn, and gives its locator. */
async function scrollToBlock(card, index) {
  const list = card.getByTestId('blocks-list');
  for (const end = Date.now() + UI_WAIT; Date.now() < end; ) {
    const found = await list.evaluate((el, index) => {
      const drawn = [...el.querySelectorAll('[data-testid="conflict-block"]')];
      const hit = drawn.find((b) => Number(b.dataset.block) === index);
      if (hit) {
        hit.scrollIntoView({ block: 'center' });
        return true;
      }
      const first = Number(drawn[0]?.dataset.block ?? 0);
      const last = Number(drawn.at(-1)?.dataset.block ?? 0);
      const each = drawn.length ? (drawn.at(-1).offsetTop + drawn.at(-1).offsetHeight - drawn[0].offsetTop) / drawn.length : 200;
      el.scrollTop += (index - (first + last) / 2) * each;
      return false;
    }, index);
    await card.page().waitForTimeout(50);
    if (found) {
      break;
    }
  }
  const block = card.locator(`[data-testid="conflict-block"][data-block="${index}"]`);
  await block.waitFor();
  return block;
}
