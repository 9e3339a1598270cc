import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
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

// More changed files than a comparison sends whole: the listing names them all, but only the
// first ones in path order come with their contents.
const FILES = 600;
const name = (i) => `f${String(i).padStart(3, '0')}.txt`;
const text = (i, version) => `first ${i}\nsecond ${i}\n${version === 1 ? 'third' : 'changed'} ${i}\nfourth ${i}\n`;

describe('comparing two versions that differ in many files, against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  let versions;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-diff-'));
    mkdirSync(join(project, 'src'));
    h = await startHarness({ viewport: { width: 1100, height: 700 } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    for (const version of [1, 2]) {
      for (let i = 0; i < FILES; i++) {
        writeFileSync(join(project, 'src', name(i)), text(i, version));
      }
      const saved = await h.backend.call('lirn_save', { path: project, message: `v${version}` });
      assert.ok(saved.ok, saved.error);
    }
    const tree = await h.backend.call('lirn_tree', { path: project });
    versions = Object.fromEntries(tree.value.nodes.map((n) => [n.message, n.hash]));
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  it('lists every file, draws only the cards in view, and an unloaded card loads its rows when opened', async () => {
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
    assert.equal(await page.getByTestId('diff-file-count').textContent(), `${FILES} 个文件`);
    const partial = await page.getByTestId('diff-totals-partial').textContent();
    const counted = Number(/^仅统计 (\d+)\/600 个文件$/.exec(partial)?.[1]);
    assert.ok(counted > 0 && counted < FILES, partial);
    assert.equal(await page.getByTestId('change-counts').first().textContent(), `+${counted}/-${counted}`);
    const drawn = await page.getByTestId('diff-file-card').count();
    assert.ok(drawn > 3 && drawn < 60, `${drawn} cards drawn`);
    await shot(page, 'diff-many-files-zh-dark');

    // The last file lies beyond the files that came with their contents.
    const last = `src/${name(FILES - 1)}`;
    await page.getByTestId('diff-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    const card = page.locator(`[data-testid="diff-file-card"][data-path="${last}"]`);
    await card.waitFor();
    assert.equal(await card.getByTestId('diff-card-not-loaded').textContent(), '展开后加载');
    assert.ok((await page.getByTestId('diff-file-card').count()) < 60);

    const asked = h.calls.length;
    await card.getByTestId('diff-card-header').click();
    await card.locator('[data-row="replace"]').waitFor();
    assert.match(await card.getByTestId('annotated-diff').textContent(), new RegExp(`changed ${FILES - 1}`));
    assert.equal(await card.getByTestId('change-counts').textContent(), '+1/-1');
    assert.deepEqual(
      h.calls.slice(asked).filter((c) => c.command === 'lirn_diff').map((c) => c.args),
      [{ path: project, hashA: versions.v1, hashB: versions.v2, paths: [last] }],
    );
    assert.equal(await page.getByTestId('diff-totals-partial').textContent(), `仅统计 ${counted + 1}/600 个文件`);
    await shot(page, 'diff-card-loaded-zh-dark');
  });

  it("a card whose file cannot be read shows the backend's text", async () => {
    const { page } = h;
    // The new side of one file that did not come with the listing goes missing from the store.
    const path = `src/${name(FILES - 2)}`;
    const bytes = Buffer.from(text(FILES - 2, 2));
    const id = createHash('sha256').update(Buffer.concat([Buffer.from(`blob ${bytes.length}\0`), bytes])).digest('hex');
    rmSync(join(project, '.lirn', 'objects', id.slice(0, 2), id.slice(2)));
    const direct = await h.backend.call('lirn_diff', { path: project, hashA: versions.v1, hashB: versions.v2, paths: [path] });
    assert.equal(direct.ok, false);

    const card = page.locator(`[data-testid="diff-file-card"][data-path="${path}"]`);
    await card.getByTestId('diff-card-header').click();
    await card.getByTestId('diff-card-error').waitFor();
    assert.equal(await card.getByTestId('diff-card-error').textContent(), direct.error);
    await shot(page, 'diff-card-error-zh-dark');
  });
});

// Big texts: the backend sends their rows bounded (unchanged runs as skip rows, changed rows
// up to a budget) and only the first part of each side.
const logLine = (n, word = 'alpha') => `${String(n).padStart(8, '0')} ${word} tau mu pi rho xi\n`;
const LOG_LINES = 270_000; // about 8.2 MiB
function logText(version) {
  const out = [];
  for (let n = 1; n <= LOG_LINES; n++) {
    out.push(version === 2 && n % 20_000 === 0 && n <= 200_000 ? logLine(n, 'CHANGED') : logLine(n));
    if (version === 2 && n === 3) {
      out.push('INSERTED near the top\n');
    }
  }
  return out.join('');
}

// Lines drawn at random from a few distinct ones: a hard input for a shortest edit script
// (a search for the shortest one took minutes on this pair).
const DRAWN_LINES = 150_000;
const DISTINCT = Array.from({ length: 50 }, (_, k) => `entry ${k} ${'x'.repeat(k % 7)}\n`);
function drawnText(count, seed) {
  let s = seed;
  const out = [];
  for (let i = 0; i < count; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    out.push(DISTINCT[(s >>> 8) % DISTINCT.length]);
  }
  return out.join('');
}

const ALL_LINES = 120_000;
const allText = (prefix) => Array.from({ length: ALL_LINES }, (_, i) => `${prefix} ${i + 1}\n`).join('');

// One line of 5,000,000 bytes; the second version has ten characters changed in its middle.
function longLine(version) {
  const text = `${'0123456789'.repeat(499_999)}last part\n`;
  return version === 1 ? text : `${text.slice(0, 2_500_000)}CHANGED!!!${text.slice(2_500_010)}`;
}

describe('comparing big texts, against the real backend', { skip: missing ?? false }, () => {
  let h;
  let project;
  let versions;
  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-bigdiff-'));
    h = await startHarness({ viewport: { width: 1100, height: 700 } });
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    // Each pair of versions changes one file only.
    const steps = [
      ['log-old', 'app.log', logText(1)],
      ['log-new', 'app.log', logText(2)],
      ['draw-old', 'drawn.txt', drawnText(DRAWN_LINES, 7)],
      ['draw-new', 'drawn.txt', drawnText(DRAWN_LINES + 2000, 11)],
      ['all-old', 'all.txt', allText('before')],
      ['all-new', 'all.txt', allText('after')],
    ];
    for (const [message, file, content] of steps) {
      writeFileSync(join(project, file), content);
      const saved = await h.backend.call('lirn_save', { path: project, message });
      assert.ok(saved.ok, saved.error);
    }
    const tree = await h.backend.call('lirn_tree', { path: project });
    versions = Object.fromEntries(tree.value.nodes.map((n) => [n.message, n.hash]));

    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('version-card').filter({ hasText: 'all-new' }).waitFor();
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  // The all-changed file's record asked for by path, as the page asks for a file the listing
  // carries unloaded.
  async function allChangedRecord() {
    const direct = await h.backend.call('lirn_diff', {
      path: project,
      hashA: versions['all-old'],
      hashB: versions['all-new'],
      paths: ['all.txt'],
    });
    assert.ok(direct.ok, direct.error);
    return direct.value[0];
  }

  async function compare(from, to) {
    const { page } = h;
    await page.getByTestId('tab-tree').click();
    await page.getByTestId('version-card').filter({ hasText: from }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await page.getByTestId('version-card').filter({ hasText: to }).click({ button: 'right', force: true });
    await page.getByTestId('ctx-compare').click();
    const card = page.getByTestId('diff-file-card').first();
    try {
      await card.getByTestId('annotated-diff').waitFor({ timeout: SLOW_WAIT });
    } catch (e) {
      await shot(page, `diff-compare-${to}-failed`);
      throw e;
    }
    return card;
  }

  it('a log of just over 8 MiB shows its changed rows, not bytes, and counts them exactly', async () => {
    const card = await compare('log-old', 'log-new');
    const { page } = h;
    assert.equal(await page.getByTestId('diff-header').getByTestId('change-counts').textContent(), '+11/-10');
    assert.equal(await card.getByTestId('change-counts').textContent(), '+11/-10');
    assert.match(await card.locator('[data-row="insert"]').first().textContent(), /INSERTED near the top/);
    // Lines 7 to 19,996 lie between the context of the insertion and that of the first change.
    assert.equal(await card.getByTestId('fold-row').first().textContent(), '折叠 19990 行未变更内容');
    assert.equal(await card.getByTestId('hex-view').count(), 0);
    assert.equal(await card.getByTestId('diff-left-out').count(), 0);
    await shot(page, 'diff-big-log-zh-dark');

    await page.getByTestId('diff-mode-diff').click();
    const changed = card.getByTestId('line-diff').locator('[data-tag="insert"]');
    assert.match(await changed.first().textContent(), /INSERTED near the top/);
    await page.getByTestId('diff-mode-preview').click();
    assert.match(await card.getByTestId('preview-first-part').textContent(), /^仅显示前 6\d\.\d KiB（共 8\.24 MiB）$/);
    await page.getByTestId('diff-mode-annotated').click();
  });

  it('two long draws from fifty distinct lines show their rows', async () => {
    const card = await compare('draw-old', 'draw-new');
    const counts = /^\+(\d+)\/-(\d+)$/.exec(await card.getByTestId('change-counts').textContent());
    assert.ok(counts, 'counts shown');
    // Whatever the script, it turns the old side into the new one, 2,000 lines longer.
    assert.equal(Number(counts[1]) - Number(counts[2]), 2000);
    assert.ok((await card.locator('[data-row]').count()) > 0);
    await shot(h.page, 'diff-drawn-lines-zh-dark');
  });

  it('an all-changed file beyond the row budget says how many changed lines are left out, and scrolls to its end', async () => {
    const card = await compare('all-old', 'all-new');
    const { page } = h;
    const record = await allChangedRecord();
    assert.ok(record.diff.left_out > 0, 'the budget leaves rows out');
    assert.equal(record.diff.left_out + record.diff.lines.length, 2 * ALL_LINES);

    assert.equal(await card.getByTestId('change-counts').textContent(), `+${ALL_LINES}/-${ALL_LINES}`);
    assert.equal(await card.getByTestId('diff-left-out').textContent(), `另有 ${record.diff.left_out} 行变更未显示`);
    assert.ok(await card.getByTestId('diff-left-out').isVisible());
    // A row shows its line's number, then its word ("before" or "after", beside the other
    // form's word when the row pairs an old line with a new one).
    const shows = (text, line) => new RegExp(`^${line.new_lineno ?? line.old_lineno}(?!\\d).*${line.value.trim().split(' ')[0]}`).test(text);
    const first = record.diff.lines[0];
    const firstText = await card.locator('[data-row]').first().textContent();
    assert.ok(shows(firstText, first), firstText);

    await page.getByTestId('diff-list').evaluate((list) => {
      list.scrollTop = list.scrollHeight;
    });
    // The last carried row is drawn and on screen once the list has settled at its end.
    const last = record.diff.lines[record.diff.lines.length - 1];
    const lastRow = card.locator('[data-row]').last();
    const onScreen = (box) => box && box.y >= 0 && box.y + box.height <= 700;
    for (const end = Date.now() + UI_WAIT; Date.now() < end; ) {
      await page.getByTestId('diff-list').evaluate((list) => {
        list.scrollTop = list.scrollHeight;
      });
      await page.waitForTimeout(100);
      if (shows(await lastRow.textContent(), last) && (await lastRow.isVisible()) && onScreen(await lastRow.boundingBox())) {
        break;
      }
    }
    assert.ok(shows(await lastRow.textContent(), last), await lastRow.textContent());
    const box = await lastRow.boundingBox();
    assert.ok(onScreen(box), `last row at ${JSON.stringify(box)}`);
    await shot(page, 'diff-all-changed-end-zh-dark');
  });

  it('a cut card ends after its last row with the old and new lines of the changes left out', async () => {
    const card = await compare('all-old', 'all-new');
    const { page } = h;
    const { left_out: leftOut, left_out_old: old, left_out_new: added } = (await allChangedRecord()).diff;
    // Every line changed, so the lines left out on each side run without a gap.
    const count = (r) => (r ? r[1] - r[0] + 1 : 0);
    assert.equal(count(old) + count(added), leftOut);
    const range = (side, r) => (r[0] === r[1] ? `${side}第 ${r[0]} 行` : `${side}第 ${r[0]}–${r[1]} 行`);
    const lines = [old && range('旧版', old), added && range('新版', added)].filter(Boolean).join('，');

    const note = card.getByTestId('diff-left-out-end');
    assert.equal(await note.textContent(), `另有 ${leftOut} 行变更未显示：${lines}`);
    // The list places its rows again as they get their real heights: it is at its end once the
    // note is on screen right after the last row.
    const atEnd = async () => {
      const lastRow = await card.locator('[data-row]').last().boundingBox();
      const box = await note.boundingBox();
      return { ok: !!(lastRow && box && box.y + box.height <= 700 && box.y >= lastRow.y + lastRow.height - 1), lastRow, box };
    };
    for (const end = Date.now() + UI_WAIT; Date.now() < end && !(await note.isVisible() && (await atEnd()).ok); ) {
      await page.getByTestId('diff-list').evaluate((list) => {
        list.scrollTop = list.scrollHeight;
      });
      await page.waitForTimeout(100);
    }
    const { lastRow, box } = await atEnd();
    assert.ok(box && box.y + box.height <= 700, `the note is on screen at the end: ${JSON.stringify(box)}`);
    assert.ok(lastRow && box.y >= lastRow.y + lastRow.height - 1, `the note follows the last row: ${JSON.stringify([lastRow, box])}`);
    await shot(page, 'diff-cut-card-end-zh-dark');
  });

  it("the first screen of an all-changed file beyond the row budget shows old lines beside their new ones", async () => {
    const card = await compare('all-old', 'all-new');
    const { page } = h;
    const first = card.locator('[data-row]').first();
    assert.equal(await first.getAttribute('data-row'), 'replace');
    assert.equal(await first.locator('.line-through').first().textContent(), 'before');
    assert.match(await first.textContent(), /^1beforeafter 1$/);
    await page.getByTestId('diff-mode-diff').click();
    // A long list gets its rows in the render after the one that switched the mode.
    await card.locator('[data-tag]').first().waitFor();
    const tags = await card.locator('[data-tag]').evaluateAll((rows) => rows.slice(0, 4).map((r) => `${r.dataset.tag} ${r.textContent}`));
    assert.deepEqual(tags, ['delete 1-before 1', 'insert 1+after 1', 'delete 2-before 2', 'insert 2+after 2']);
    await page.getByTestId('diff-mode-annotated').click();
  });

  it("the text of a big text's rows can be selected and copied, without line numbers", async () => {
    const card = await compare('all-old', 'all-new');
    const { page } = h;
    const cells = card.locator('[data-row] [data-wrap]');
    const from = await cells.nth(0).boundingBox();
    const to = await cells.nth(2).boundingBox();
    const texts = await cells.evaluateAll((c) => c.slice(0, 3).map((e) => e.textContent));
    await page.mouse.move(from.x + 1, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width - 2, to.y + to.height / 2, { steps: 5 });
    await page.mouse.up();
    const selected = await page.evaluate(() => window.getSelection().toString());
    assert.equal(selected.replace(/\s+$/, ''), texts.join('\n').replace(/\s+$/, ''));
  });
});

/**
 * Checks, in both row modes, that the card of a one-line file shows the old and the new form
 * of its changed characters highlighted and on screen, each part between the notes of how much
 * of the line comes before it and that the line goes on. Leaves the Diff mode on.
 */
async function expectChangeShown(page, card, expected) {
  const row = card.locator('[data-row="replace"]');
  const struck = row.locator('.line-through');
  const added = row.locator('.bg-green-dim');
  assert.deepEqual([await struck.textContent(), await added.textContent()], [expected.old, expected.new]);
  for (const changed of [struck, added]) {
    const box = await changed.boundingBox();
    assert.ok(box && box.y >= 0 && box.y + box.height <= page.viewportSize().height, `changed characters on screen: ${JSON.stringify(box)}`);
  }
  assert.match(await card.getByTestId('line-before').textContent(), expected.before);
  assert.deepEqual(await card.getByTestId('line-goes-on').allTextContents(), [expected.after]);

  await page.getByTestId('diff-mode-diff').click();
  // A long list gets its rows in the render after the one that switched the mode.
  await card.locator('[data-tag]').first().waitFor();
  const tags = await card.locator('[data-tag]').evaluateAll((rows) => rows.map((r) => r.dataset.tag));
  assert.deepEqual(tags, ['delete', 'insert']);
  assert.deepEqual(await card.getByTestId('changed-span').allTextContents(), [expected.old, expected.new]);
  const notes = await card.getByTestId('line-before').allTextContents();
  assert.equal(notes.length, 2);
  assert.ok(notes.every((n) => expected.before.test(n)), notes.join(' | '));
  assert.deepEqual(await card.getByTestId('line-goes-on').allTextContents(), [expected.after, expected.after]);
}

// A minified script of one line of 50 KiB; the second version has ten characters changed at 60 %.
function scriptLine(version) {
  const code = Array.from({ length: 5000 }, (_, i) => `v${i}=f(${i % 97});`).join('').slice(0, 51_200);
  const text = `${code}\n`;
  return version === 1 ? text : `${text.slice(0, 30_720)}CHANGED!!!${text.slice(30_730)}`;
}

// One-line files whose ten changed characters lie deep inside the line: each card must show them
// highlighted and on screen in both row modes.
const oneLineFiles = [
  {
    title: 'a one-line text of 5 MB',
    file: 'one.txt',
    content: longLine,
    labels: ['long-old', 'long-new'],
    test: 'a one-line file of 5 MB with ten characters changed shows the change in both forms of its line, between notes of what comes before and after',
    expected: () => ({ old: '0123456789', new: 'CHANGED!!!', before: /^… 前面还有 2\.38 MiB$/, after: '…… 该行未完，共 4.77 MiB' }),
    shot: 'diff-long-line-zh-dark',
  },
  {
    title: 'a one-line script of 50 KiB',
    file: 'app.min.js',
    content: scriptLine,
    labels: ['script-old', 'script-new'],
    test: 'its ten changed characters are on screen and highlighted in both forms of the line, in both row modes',
    expected: () => ({
      old: scriptLine(1).slice(30_720, 30_730),
      new: 'CHANGED!!!',
      before: /^… 前面还有 (2\d|30)\.\d KiB$/,
      after: '…… 该行未完，共 50.0 KiB',
    }),
    shot: 'diff-script-line-zh-dark',
  },
];

for (const one of oneLineFiles) {
  describe(`${one.title}, against the real backend`, { skip: missing ?? false }, () => {
    let h;
    let project;
    const [oldLabel, newLabel] = one.labels;
    before(async () => {
      project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-one-line-'));
      h = await startHarness({ viewport: { width: 1100, height: 700 } });
      assert.ok((await h.backend.call('lirn_init', { path: project })).ok);
      for (const version of [1, 2]) {
        writeFileSync(join(project, one.file), one.content(version));
        const saved = await h.backend.call('lirn_save', { path: project, message: one.labels[version - 1] });
        assert.ok(saved.ok, saved.error);
      }
      const { page } = h;
      await page.getByTestId('start-open').click();
      await page.getByTestId('repo-path').fill(project);
      await page.getByTestId('repo-path').press('Enter');
      await page.getByTestId('version-card').filter({ hasText: newLabel }).waitFor();
    });
    after(async () => {
      await h?.stop();
      rmSync(project, { recursive: true, force: true });
    });

    it(one.test, async () => {
      const { page } = h;
      await page.getByTestId('version-card').filter({ hasText: oldLabel }).click({ button: 'right', force: true });
      await page.getByTestId('ctx-select').click();
      await page.getByTestId('version-card').filter({ hasText: newLabel }).click({ button: 'right', force: true });
      await page.getByTestId('ctx-compare').click();
      const card = page.getByTestId('diff-file-card').first();
      await card.getByTestId('annotated-diff').waitFor({ timeout: SLOW_WAIT });
      assert.equal(await card.getByTestId('change-counts').textContent(), '+1/-1');
      assert.equal(await card.getByTestId('diff-left-out').count(), 0);
      await expectChangeShown(page, card, one.expected());
      await shot(page, one.shot);
      await page.getByTestId('diff-mode-annotated').click();
    });
  });
}

