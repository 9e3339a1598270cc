// Conflicts decided one by one in the real window (the built program, its own older web
// engine): from a click on the card's "By conflict" segment to its first conflict block drawn,
// picks made by mouse on the blocks and with the "All from" buttons, the longest main-thread
// task around each, and the merge they make compared byte for byte with git's: `git merge-file
// -p --diff3` of the three sides with each conflict replaced by its pick.
//
//   node bench/window_blocks.mjs prepare DIR   DIR/small: a 200-line notes.txt, the target
//                                              changing lines 10 and 150 and the source lines
//                                              10 and 80 (one clean change each), and both
//                                              changing lines 40, 120 and 190 too: four conflicts.
//                                              DIR/log: a 2 MB log (31,000 lines) that both
//                                              change at 10, 50 and 90 % of its lines, with
//                                              fifty clean changes on each line.
//                                              DIR/csv: a 100,000-row CSV in which both change
//                                              every 250th row (400 conflicts), with a hundred
//                                              clean changes on each line.
//                                              DIR/thousand: a text of 8,000 lines, small
//                                              enough to travel whole, with a conflict in every
//                                              8th line: 1,000 blocks.
//                                              DIR/reach: a 100,000-row CSV in which both
//                                              change every 100th row (1,000 conflicts, more
//                                              than the preview's record carries the lines of),
//                                              with fifty clean changes on each line.
//                                              DIR/kept: a 200-line notes.txt with three
//                                              conflicts (lines 10, 120, 190) and a clean change
//                                              on each line (150 target, 80 source).
//                                              DIR/json: a one-line JSON of 54 KB; the target
//                                              inserts a key at 60 % of the line, the source
//                                              changes a value at 30 %.
//                                              DIR/deleted: a 1.5 MB text the target deletes
//                                              and the source changes in three places.
//                                              DIR/next3000: a 28 MB log (300,000 lines) both
//                                              change every 100th line: 3,000 conflicts, walked
//                                              with "next undecided conflict" and scrolled, with
//                                              long lines unwrapped and wrapped.
//                                              On it too: 1,000 picks, the JS heap after them,
//                                              and 100 undos of them in a row.
//   node bench/window_blocks.mjs DIR           measures each project BENCH_RUNS times (3)
//
// Picks: on the small file Target, Source, Both and Base, one per block; on the log "All from
// source", then Target on its second block; on the CSV "All from target"; on the thousand
// blocks a mix of both buttons and single picks at the list's start and, scrolled there, its
// end (the scrolls are measured as steps too). On the 1,000-conflict CSV "All from source",
// then the list dragged from its top to its end, timed until the blocks in view show their
// lines, Both on the last block and Base on the one before, then drags to 35 %, 80 % and 60 %.
// On the three-conflict
// file Target on the first block and Source on the last, "Version select" and back to "By
// conflict", then "Manual edit": its text is compared with git's merge of the picks (the
// undecided block the target's) and merged as typed. The one-line JSON and the deleted text are
// looked at, not merged: the marked inserted key on screen, and the deleting pick's warning.
// Each run merges a fresh copy of the project in a freshly started program.
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program and a
// built nuvek-invoke); NUVEK_BUILD_DIR picks the build, BENCH_ONLY (names joined by commas)
// which projects. Every figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { editorText } from '../tests/e2e/lib/editor.js';
import { mergeWithPicks } from '../tests/e2e/lib/mergeOracle.js';
import { startApp, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { benchMain, chosen, f, load, median, openComparison, saveMergeSides, traceText, traced } from './window_lib.mjs';

const TASK_LIMIT = 200;
const SHOW_LIMIT = 1000;

/** Lines 1..n of a side with `changes` (line number -> text) in place. */
const lines = (n, line, changes) => Buffer.from(Array.from({ length: n }, (_, i) => `${changes[i + 1] ?? line(i + 1)}\n`).join(''));

function smallSides() {
  const line = (k) => `note line ${k}`;
  const both = (word) => Object.fromEntries([10, 40, 120, 190].map((k) => [k, `${word} wrote line ${k}`]));
  return {
    base: lines(200, line, {}),
    target: lines(200, line, { ...both('target'), 150: 'target wrote line 150' }),
    source: lines(200, line, { ...both('source'), 80: 'source wrote line 80' }),
  };
}

function logSides() {
  const n = 31000;
  const line = (k) => `2026-12-05 12:42:${String(k % 60).padStart(2, '0')} INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms`;
  const side = (word, cleanFrom) => {
    const changes = Object.fromEntries([0.1, 0.5, 0.9].map((at) => [Math.round(n * at), `2026-12-05 12:42 WARN ${word} rewrote this request`]));
    for (let j = 0; j < 50 && word; j++) {
      changes[cleanFrom + j * 500] = `2026-12-05 12:42 INFO ${word} cleanly changed this line`;
    }
    return lines(n, line, word ? changes : {});
  };
  return { base: side('', 0), target: side('target', 100), source: side('source', 350) };
}

function csvSides() {
  const n = 100000;
  const line = (k) => (k === 1 ? 'id,name,value,category' : `${k},item ${k},${(k * 7919) % 1000}.${k % 10},category ${k % 5}`);
  const side = (word, cleanFrom) => {
    const changes = {};
    if (word) {
      for (let k = 250; k <= n; k += 250) {
        changes[k] = `${k},${word} item ${k},${k % 97}.5,category ${k % 5}`;
      }
      for (let k = cleanFrom; k <= n; k += 1000) {
        changes[k] = `${k},${word} cleanly changed ${k},0.0,category 0`;
      }
    }
    return lines(n, line, changes);
  };
  return { base: side('', 0), target: side('target', 100), source: side('source', 600) };
}

/** A text small enough to travel whole, with a thousand conflicts: every 8th of 8,000 lines. */
function thousandSides() {
  const line = (k) => `row ${k} of the table, value ${(k * 7919) % 1000}`;
  const side = (word) => {
    const changes = {};
    for (let k = 4; k <= 8000 && word; k += 8) {
      changes[k] = `row ${k} of the table, ${word} value`;
    }
    return lines(8000, line, changes);
  };
  return { base: side(''), target: side('target'), source: side('source') };
}

function reachSides() {
  const n = 100000;
  const line = (k) => (k === 1 ? 'id,name,value,category' : `${k},item ${k},${(k * 7919) % 1000}.${k % 10},category ${k % 5}`);
  const side = (word, cleanFrom) => {
    const changes = {};
    if (word) {
      for (let k = 100; k <= n; k += 100) {
        changes[k] = `${k},${word} item ${k},${k % 97}.5,category ${k % 5}`;
      }
      for (let k = cleanFrom; k <= n; k += 2000) {
        changes[k] = `${k},${word} cleanly changed ${k},0.0,category 0`;
      }
    }
    return lines(n, line, changes);
  };
  return { base: side('', 0), target: side('target', 1050), source: side('source', 1550) };
}

function next3000Sides() {
  const n = 300000;
  const line = (k) => `2026-12-05 12:42:${String(k % 60).padStart(2, '0')} INFO worker-${k % 8} handled request ${k} of the nightly import in ${(k * 37) % 200} ms`;
  const side = (word) => {
    const changes = {};
    for (let k = 50; k <= n && word; k += 100) {
      changes[k] = `2026-12-05 12:42:00 WARN worker-${k % 8} request ${k} retried by the ${word}`;
    }
    return lines(n, line, changes);
  };
  return { base: side(''), target: side('target'), source: side('source') };
}

function keptSides() {
  const line = (k) => `note line ${k}`;
  const both = (word) => Object.fromEntries([10, 120, 190].map((k) => [k, `${word} wrote line ${k}`]));
  return {
    base: lines(200, line, {}),
    target: lines(200, line, { ...both('target'), 150: 'target wrote line 150' }),
    source: lines(200, line, { ...both('source'), 80: 'source wrote line 80' }),
  };
}

function jsonSides() {
  const entries = Array.from({ length: 2450 }, (_, k) => `"key${k}":"value ${k}"`);
  const json = (list) => Buffer.from(`{${list.join(',')}}\n`);
  return {
    base: json(entries),
    target: json([...entries.slice(0, 1470), '"inserted":"by the target"', ...entries.slice(1470)]),
    source: json(entries.map((e, k) => (k === 735 ? `"key${k}":"changed by the source"` : e))),
  };
}

function deletedSides() {
  const n = 23000;
  const line = (k) => `2026-12-05 12:42:${String(k % 60).padStart(2, '0')} INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms`;
  return {
    base: lines(n, line, {}),
    target: null,
    source: lines(n, line, { 2000: 'changed by the source, 1', 11000: 'changed by the source, 2', 20000: 'changed by the source, 3' }),
  };
}

const PROJECTS = [
  { name: 'small', file: 'notes.txt', sides: smallSides, steps: [{ block: 0, pick: 'ours' }, { block: 1, pick: 'theirs' }, { block: 2, pick: 'both' }, { block: 3, pick: 'base' }] },
  { name: 'log', file: 'app.log', sides: logSides, steps: [{ all: 'theirs' }, { block: 1, pick: 'ours' }] },
  { name: 'csv', file: 'rows.csv', sides: csvSides, steps: [{ all: 'ours' }] },
  {
    name: 'thousand',
    file: 'table.txt',
    sides: thousandSides,
    steps: [{ block: 0, pick: 'both' }, { all: 'theirs' }, { scroll: 'end' }, { block: 999, pick: 'base' }, { all: 'ours' }, { block: 998, pick: 'theirs' }],
  },
  { name: 'reach', file: 'rows.csv', sides: reachSides, run: measureReach },
  { name: 'kept', file: 'notes.txt', sides: keptSides, run: measureKept },
  { name: 'json', file: 'data.json', sides: jsonSides, run: measureJson },
  { name: 'deleted', file: 'app.log', sides: deletedSides, run: measureDeleted },
  { name: 'next3000', file: 'app.log', sides: next3000Sides, run: measureNext },
];

async function prepare(dir) {
  const backend = startBackend();
  for (const p of chosen(PROJECTS)) {
    const project = path.join(dir, p.name);
    fs.rmSync(project, { recursive: true, force: true });
    fs.mkdirSync(project, { recursive: true });
    const sides = p.sides();
    await saveMergeSides(backend, project, path.join(project, p.file), sides);
    console.log(`prepared ${project} (${p.file}: ${(sides.base.length / 1e6).toFixed(2)} MB)`);
  }
  await backend.stop();
}

/** In the page: Merge click until the card's panes or notes are drawn, then 1.5 s more. */
function mergeToCard(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-merge"]').click();
    const at = await window.__until(() => !!document.querySelector('[data-testid="conflict-card"] [data-testid="conflict-select"]'), 60000);
    await new Promise((res) => setTimeout(res, 1500));
    return { ms: at - t0, error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '' };
  });
}

/**
 * In the page: a click on "By conflict" until the first block is drawn with its picks (or,
 * with no block to draw, the count), then 1.5 s more; the longest task meanwhile.
 */
function byConflict(page) {
  return page.evaluate(async () => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="conflict-by-block"]').click();
    const shown = () => !!document.querySelector('[data-testid="conflict-block"] [data-testid="block-pick-ours"]');
    const at = await window.__until(shown, 60000);
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return {
      ms: at - t0,
      shown: shown(),
      drawn: document.querySelectorAll('[data-testid="conflict-block"]').length,
      decided: document.querySelector('[data-testid="blocks-decided"]')?.textContent ?? '',
      notShown: document.querySelector('[data-testid="blocks-not-shown"]')?.textContent ?? '',
      longest: Math.max(0, ...long.map((t) => t.ms)),
    };
  });
}

/**
 * One step by mouse (the engine's input events), then 500 ms: the longest task from the step on,
 * as the long-task observer saw it (tasks of 50 ms and more) and, unless `untraced`, from a trace
 * (every task). A trace makes the window's engine slower at laying out many new elements, so
 * scrolling is measured without one.
 */
async function stepMeasured(page, act, { untraced = false } = {}) {
  const since = await page.evaluate(() => window.__longTasks.length);
  const t0 = await page.evaluate(() => performance.now());
  let tasks = null;
  let result;
  if (untraced) {
    result = await act();
    await sleep(500);
  } else {
    const cdp = await page.context().newCDPSession(page);
    ({ result, tasks } = await traced(cdp, async () => {
      const value = await act();
      await sleep(500);
      return value;
    }));
    await cdp.detach().catch(() => {});
  }
  const observed = await page.evaluate(
    ({ since, t0 }) => Math.max(0, ...window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1).map((t) => t.ms)),
    { since, t0 },
  );
  return { observed, traced: tasks ? Math.max(0, ...tasks.map((t) => t.dur / 1000)) : null, result };
}

/**
 * Scrolls the block list by `step` px a frame (the window's engine takes no wheel events from the
 * debugging protocol): `steps` times, or to its end when `steps` is 0. Run by the page's own
 * script, not through a locator, whose first use would make the window run the test tool's
 * script too. The slowest step's time to its frame.
 */
function scrollList(page, step, steps) {
  return page.evaluate(
    async ({ step, steps }) => {
      const el = document.querySelector('[data-testid="blocks-list"]');
      let slowest = 0;
      for (let i = 0; (steps === 0 || i < steps) && i < 5000 && el.scrollTop + el.clientHeight < el.scrollHeight - 1; i++) {
        const t0 = performance.now();
        el.scrollTop += step;
        await window.__frame();
        slowest = Math.max(slowest, performance.now() - t0);
      }
      if (steps === 0) {
        // Heights measured on the way may have grown the list a little.
        el.scrollTop = el.scrollHeight;
        await window.__frame();
      }
      return slowest;
    },
    { step, steps },
  );
}

/**
 * In the page: drags the block list to `fraction` of its height (its end at 1) over ten frames,
 * as a hand on the scroll bar would, then waits until every block in the list's visible box
 * shows its lines (no placeholder left); the time from the drag's last move, and the longest
 * task the long-task observer saw from its first.
 */
function dragList(page, fraction) {
  return page.evaluate(async (fraction) => {
    const el = document.querySelector('[data-testid="blocks-list"]');
    const since = window.__longTasks.length;
    const t0 = performance.now();
    // The hand takes hold of the scroll bar first.
    el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
    const from = el.scrollTop;
    for (let i = 1; i <= 10; i++) {
      const to = fraction >= 1 ? el.scrollHeight : el.scrollHeight * fraction;
      el.scrollTop = from + ((to - from) * i) / 10;
      await window.__frame();
    }
    const released = performance.now();
    const inView = () => {
      const box = el.getBoundingClientRect();
      return [...el.querySelectorAll('[data-testid="conflict-block"]')].filter((b) => {
        const r = b.getBoundingClientRect();
        return r.bottom > box.top && r.top < box.bottom;
      });
    };
    const ready = () => inView().length > 0 && inView().every((b) => !b.querySelector('[data-testid="block-placeholder"]'));
    const at = await window.__until(ready, 20000);
    const shown = ready();
    await new Promise((res) => setTimeout(res, 500));
    const blocks = inView().map((b) => Number(b.dataset.block));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return { ms: at - released, shown, first: blocks[0], last: blocks.at(-1), longest: Math.max(0, ...long.map((t) => t.ms)) };
  }, fraction);
}

/** Clicks a pick of one drawn block by mouse; the longest task from the click on (observed/traced). */
async function pickBlock(page, index, pick) {
  const target = page.locator(`[data-testid="conflict-block"][data-block="${index}"]`).getByTestId(`block-pick-${pick}`);
  const m = await stepMeasured(page, () => target.click());
  return Math.max(m.observed, m.traced ?? 0);
}

/** Types the description, executes the merge and waits for the dialog to close: its time. */
async function executeMerge(page, message) {
  await page.getByTestId('merge-message').fill(message);
  const t0 = Date.now();
  await page.getByTestId('merge-execute').click();
  await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 300000 });
  return Date.now() - t0;
}

/** 1,000 conflicts, most of them beyond the lines the preview's record carries. */
async function measureReach({ page, r, sides, project, p }) {
  const figures = {};
  const out = [];
  const view = await byConflict(page);
  figures['"By conflict" to its first block'] = view.ms;
  figures['longest task at the view'] = view.longest;
  out.push(`"By conflict" click to its first block ${f(view.ms)}, longest task ${f(view.longest)}; "${view.decided}" | load ${load()}`);
  const all = await stepMeasured(page, () => page.getByTestId('blocks-all-theirs').click());
  const picks = Array(1000).fill('theirs');
  out.push(`"All from source": longest task ${f(all.observed)}/${all.traced === null ? '-' : f(all.traced)} | load ${load()}`);
  const drag = async (fraction) => {
    const d = await dragList(page, fraction);
    const name = `drag to ${fraction * 100} %`;
    figures[`${name}: blocks in view shown`] = d.shown ? d.ms : Infinity;
    figures[`${name}: longest task`] = d.longest;
    out.push(`${name}: blocks ${d.first + 1}–${d.last + 1} in view show their lines ${d.shown ? f(d.ms) : 'NEVER'} after the drag (target ${SHOW_LIMIT} ms), longest task ${f(d.longest)} (target ${TASK_LIMIT} ms) | load ${load()}`);
  };
  // From the top straight to the end first, past blocks nothing has carried yet.
  await drag(1);
  const heading = await page.locator('[data-testid="conflict-block"][data-block="999"]').evaluate((b) => b.textContent.match(/^\S+ \d+\D+\d+/)?.[0] ?? b.textContent.slice(0, 20));
  const lastLines = await page.locator('[data-testid="conflict-block"][data-block="999"] [data-in-block="true"]').allTextContents();
  out.push(`last block listed as "${heading}", its lines ${JSON.stringify(lastLines)}`);
  figures['Both on block 1000'] = await pickBlock(page, 999, 'both');
  figures['Base on block 999'] = await pickBlock(page, 998, 'base');
  picks[999] = 'both';
  picks[998] = 'base';
  out.push(`Both on block 1000, Base on block 999: longest task ${f(figures['Both on block 1000'])}, ${f(figures['Base on block 999'])} | load ${load()}`);
  for (const fraction of [0.35, 0.8, 0.6]) {
    await drag(fraction);
  }
  const decided = await page.getByTestId('blocks-decided').textContent();
  const mergeMs = await executeMerge(page, `reach, run ${r.run}`);
  const oracle = mergeWithPicks(sides.base, sides.target, sides.source, picks);
  const same = fs.readFileSync(path.join(project, p.file)).equals(oracle.bytes);
  out.push(`"${decided}"; merged in ${f(mergeMs)}: ${same ? 'byte for byte' : 'NOT'} git's diff3 text with each of its ${oracle.conflicts} conflicts replaced by the pick | load ${load()}`);
  return { out, figures };
}

/**
 * In the page: "Next undecided conflict" by key (`key`) or button, timed until the block it
 * leads to (`index`, or the one after the block at the list's top when null) is at the top of
 * the list (at its end: wholly in view) with its lines; the longest task the long-task observer saw from the act until 300 ms
 * after.
 */
function nextBlock(page, index, how) {
  return page.evaluate(
    async ({ index, how }) => {
      const list = document.querySelector('[data-testid="blocks-list"]');
      const top = list.getBoundingClientRect().top;
      if (index === null) {
        const at = [...list.querySelectorAll('[data-testid="conflict-block"]')].find((b) => {
          const r = b.getBoundingClientRect();
          return r.top <= top + 1 && r.bottom > top + 1;
        });
        index = Number(at?.dataset.block ?? -2) + 1;
      }
      const since = window.__longTasks.length;
      const t0 = performance.now();
      if (how === 'key') {
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'c', bubbles: true, cancelable: true }));
      } else {
        document.querySelector('[data-testid="block-next-undecided"]').click();
      }
      const ready = () => {
        const b = list.querySelector(`[data-block="${index}"]`);
        // The dialog may scroll the card too, to show the whole list: its place is read anew.
        // At the list's end a block cannot reach its top: there it is wholly in view.
        if (!b || b.querySelector('[data-testid="block-placeholder"]')) {
          return false;
        }
        const r = b.getBoundingClientRect();
        const box = list.getBoundingClientRect();
        const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 1;
        return Math.abs(r.top - box.top) <= 2 || (atEnd && r.top >= box.top - 1 && r.bottom <= box.bottom + 1);
      };
      const at = await window.__until(ready, 20000);
      const shown = ready();
      await new Promise((res) => setTimeout(res, 300));
      const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
      return { index, ms: at - t0, shown, longest: Math.max(0, ...long.map((t) => t.ms)) };
    },
    { index, how },
  );
}

/**
 * The 3,000 conflicts of a 28 MB log, their sides in shared rows: twenty times Target on the
 * block at the top and "next undecided conflict" by key; then dragged to 60 % and to the end,
 * "next" by the button each; then the list scrolled back from its top as a wheel turns. Then the
 * same with long lines wrapped (the dialog's wrap toggle), the list first taken back to its top.
 */
async function measureNext({ page }) {
  const figures = {};
  const out = [];
  const view = await byConflict(page);
  out.push(`"By conflict" click to its first block ${f(view.ms)}, longest task ${f(view.longest)}; "${view.decided}" | load ${load()}`);
  for (const wrapped of [false, true]) {
    const label = wrapped ? 'wrapped' : 'unwrapped';
    if (wrapped) {
      // A build from before the toggle measures its lines unwrapped only, to compare with.
      if (!(await page.evaluate(() => !!document.querySelector('[data-testid="merge-wrap"]')))) {
        out.push('wrapped: no wrap toggle in this build');
        break;
      }
      await page.evaluate(async () => {
        document.querySelector('[data-testid="merge-wrap"]').click();
        await window.__until(() => !!document.querySelector('[data-testid="block-wrapped"]'), 20000);
        const list = document.querySelector('[data-testid="blocks-list"]');
        list.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
        list.scrollTop = 0;
        await new Promise((res) => setTimeout(res, 1500));
      });
      // The twenty blocks picked unwrapped are the first: "next" from the top leads to the 21st.
      out.push(`wrapped: from the top, "next" by the button to block 21 ${f((await nextBlock(page, 20, 'button')).ms)} | load ${load()}`);
    }
    const steps = [];
    const stepLoad = load();
    for (let i = 0; i < 20; i++) {
      const first = await page.evaluate(() => {
        const list = document.querySelector('[data-testid="blocks-list"]');
        const top = list.getBoundingClientRect().top;
        const at = [...list.querySelectorAll('[data-testid="conflict-block"]')].find((b) => {
          const r = b.getBoundingClientRect();
          return r.top <= top + 1 && r.bottom > top + 1;
        });
        at?.querySelector('[data-testid="block-pick-ours"]')?.click();
        return Number(at?.dataset.block ?? -1);
      });
      await sleep(100);
      steps.push(await nextBlock(page, first + 1, 'key'));
    }
    const far = [];
    for (const fraction of [0.6, 1]) {
      const d = await dragList(page, fraction);
      far.push({ fraction, drag: d, next: await nextBlock(page, null, 'button') });
    }
    // Back to the top, then as a wheel turns: 60 × 300 px, each to its frame.
    await page.evaluate(async () => {
      const list = document.querySelector('[data-testid="blocks-list"]');
      list.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
      list.scrollTop = 0;
      await new Promise((res) => setTimeout(res, 1500));
    });
    const scrollLoad = load();
    const scrolled = await stepMeasured(page, () => scrollList(page, 300, 60), { untraced: true });
    const all = [...steps, ...far.map((x) => x.next)];
    const shownAll = all.every((s) => s.shown);
    figures[`${label}: next undecided conflict, slowest`] = shownAll ? Math.max(...all.map((s) => s.ms)) : Infinity;
    figures[`${label}: next undecided conflict, median`] = median(all.map((s) => s.ms));
    figures[`${label}: longest task stepping`] = Math.max(...all.map((s) => s.longest));
    figures[`${label}: longest task scrolling`] = Math.max(scrolled.observed, ...far.map((x) => x.drag.longest));
    out.push(
      `${label}: next undecided conflict by key after Target on the block at the top, 20 times: ${steps.map((s) => (s.shown ? f(s.ms) : 'NEVER')).join(', ')}` +
        ` (target 300 ms); longest task ${f(Math.max(...steps.map((s) => s.longest)))} (target ${TASK_LIMIT} ms) | load ${stepLoad}`,
    );
    for (const x of far) {
      out.push(
        `${label}: dragged to ${x.fraction * 100} % (blocks shown ${x.drag.shown ? f(x.drag.ms) : 'NEVER'} after, longest task ${f(x.drag.longest)}), then the button: block ${x.next.index + 1} at the top with its lines ${x.next.shown ? f(x.next.ms) : 'NEVER'}, longest task ${f(x.next.longest)} | load ${load()}`,
      );
    }
    out.push(
      `${label}: scrolled 60 × 300 px from the top: slowest step to its frame ${f(scrolled.result)}, longest task ${f(scrolled.observed)} (target ${TASK_LIMIT} ms) | load ${scrollLoad}`,
    );
  }
  out.push(`"${await page.getByTestId('blocks-decided').textContent()}"`);
  await measureHistory(page, out, figures);
  return { out, figures };
}

/**
 * The dialog's undo history over the 3,000 blocks: 1,000 picks, each turning one of the blocks in
 * view to the other side (every pick a step that holds the file's 3,000 picks), the JS heap after
 * them, then 100 undos in a row, each timed from the click until the block it changes shows its
 * pick from before.
 */
async function measureHistory(page, out, figures) {
  const actsLoad = load();
  const acts = await page.evaluate(async () => {
    const drawn = [...document.querySelectorAll('[data-testid="conflict-block"]')].map((b) => Number(b.dataset.block));
    const pick = (round) => (round % 2 === 0 ? 'theirs' : 'ours');
    const t0 = performance.now();
    for (let k = 0; k < 1000; k++) {
      const block = drawn[k % drawn.length];
      document.querySelector(`[data-testid="conflict-block"][data-block="${block}"] [data-testid="block-pick-${pick(Math.floor(k / drawn.length))}"]`).click();
      if (k % 10 === 9) {
        await window.__frame();
      }
    }
    return { drawn, ms: performance.now() - t0 };
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
  const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize / 2 ** 20;
  await cdp.detach().catch(() => {});
  figures['JS heap after 1,000 picks, MB'] = heap;
  out.push(`1,000 picks on the ${acts.drawn.length} blocks in view in ${f(acts.ms)}; JS heap after them (collected) ${heap.toFixed(1)} MB (target 80 MB) | load ${actsLoad}`);
  const undoLoad = load();
  const undos = await page.evaluate(async (drawn) => {
    const pick = (round) => (round % 2 === 0 ? 'theirs' : 'ours');
    const steps = [];
    const since = window.__longTasks.length;
    for (let k = 999; k > 899; k--) {
      const block = drawn[k % drawn.length];
      const want = `block-pick-${pick(Math.floor(k / drawn.length) - 1)}`;
      const shows = () =>
        document.querySelector(`[data-testid="conflict-block"][data-block="${block}"] [aria-pressed="true"]`)?.dataset.testid === want;
      const t0 = performance.now();
      document.querySelector('[data-testid="merge-undo"]').click();
      const at = await window.__until(shows, 10000);
      steps.push({ ms: at - t0, shown: shows() });
    }
    return { steps, longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)) };
  }, acts.drawn);
  const shown = undos.steps.every((s) => s.shown);
  const ms = undos.steps.map((s) => s.ms);
  figures['undo of a pick, slowest'] = shown ? Math.max(...ms) : Infinity;
  figures['undo of a pick, median'] = median(ms);
  out.push(
    `100 undos of those picks in a row: ${shown ? '' : 'NOT ALL SHOWN; '}median ${f(median(ms))}, slowest ${f(Math.max(...ms))} (target 100 ms each);` +
      ` longest task ${f(undos.longest)} | load ${undoLoad}`,
  );
}

/** Picks kept across the card's views, and manual edit starting from them. */
async function measureKept({ page, r, sides, project, p }) {
  const out = [];
  await byConflict(page);
  const card = page.getByTestId('conflict-card');
  await card.locator('[data-testid="conflict-block"][data-block="0"]').getByTestId('block-pick-ours').click();
  await card.locator('[data-testid="conflict-block"][data-block="2"]').getByTestId('block-pick-theirs').click();
  await card.getByTestId('conflict-select').click();
  await card.getByTestId('conflict-by-block').click();
  const decided = await card.getByTestId('blocks-decided').textContent();
  const pressed = await card.locator('[data-testid="conflict-block"]').evaluateAll((blocks) =>
    blocks.map((b) => b.querySelector('[aria-pressed="true"]')?.dataset.testid.replace('block-pick-', '') ?? '-'),
  );
  out.push(`Target on block 1, Source on block 3, "Version select" and back: "${decided}", pressed ${pressed.join(' ')}`);
  await card.getByTestId('conflict-edit').click();
  const text = await editorText(card.getByTestId('conflict-result'));
  const note = await card.getByTestId('merge-edit-from-picks').textContent().catch(() => '(no note)');
  const oracle = mergeWithPicks(sides.base, sides.target, sides.source, ['ours', 'ours', 'theirs']);
  out.push(`"Manual edit" starts from ${text === oracle.bytes.toString() ? '' : 'NOT '}git's merge with Target, Target (undecided), Source; note "${note}"`);
  // Looking at the editor decides nothing: its text becomes the result by the button.
  await card.getByTestId('conflict-use-text').click();
  const mergeMs = await executeMerge(page, `kept, run ${r.run}`);
  const same = fs.readFileSync(path.join(project, p.file)).equals(oracle.bytes);
  out.push(`merged in ${f(mergeMs)}: ${same ? 'byte for byte' : 'NOT'} that text | load ${load()}`);
  return { out, figures: {} };
}

/** Whether a marked piece of one side of the first block is on screen: inside its column and not covered. */
function markOnScreen(page, pane, text) {
  return page.evaluate(
    ({ pane, text }) => {
      const side = document.querySelector(`[data-testid="conflict-block"][data-block="0"] [data-side="${pane}"]`);
      const mark = [...side.querySelectorAll('[data-testid="changed-span"]')].find((m) => m.textContent.includes(text));
      if (!mark) {
        return 'no mark';
      }
      const m = mark.getBoundingClientRect();
      const column = mark.closest('[data-lines]').parentElement.getBoundingClientRect();
      const x = Math.min(m.right, column.right) - 3;
      const y = (m.top + m.bottom) / 2;
      const hit = document.elementFromPoint(x, y);
      const before = side.querySelector('[data-testid="line-before"]')?.textContent ?? '';
      return m.left >= column.left && m.left < column.right - 10 && hit === mark ? `on screen after "${before}"` : 'off screen';
    },
    { pane, text },
  );
}

/** A one-line JSON: the inserted key and the changed value on screen, marked. */
async function measureJson({ page }) {
  const view = await byConflict(page);
  const ours = await markOnScreen(page, 'ours', 'inserted');
  const theirs = await markOnScreen(page, 'theirs', 'by');
  return {
    out: [
      `"By conflict" to its block ${f(view.ms)}, longest task ${f(view.longest)} | load ${load()}`,
      `the target's inserted key: ${ours}; the source's changed value: ${theirs}`,
    ],
    figures: { '"By conflict" to its block': view.ms },
  };
}

/** A text deleted by the target and changed by the source: the warning of keeping the target. */
async function measureDeleted({ page }) {
  const card = page.getByTestId('conflict-card');
  const t0 = Date.now();
  await card.getByTestId('pane-ours').click();
  const warning = await card.getByTestId('conflict-drops').textContent({ timeout: 10000 }).catch(() => '(none)');
  const ms = Date.now() - t0;
  return { out: [`"Keep target" on the deleted side: warning "${warning}" in ${f(ms)} | load ${load()}`], figures: { 'click to warning': ms } };
}

async function measureRun(display, dir, p, run) {
  const project = path.join(dir, `${p.name}-run`);
  fs.rmSync(project, { recursive: true, force: true });
  fs.cpSync(path.join(dir, p.name), project, { recursive: true });
  const sides = p.sides();
  const app = await startApp(display);
  const r = { run, load: load() };
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, project, { select: 'source', menu: 'target', entry: 'ctx-merge' });
    r.open = await mergeToCard(page);
    if (r.open.error) {
      return r;
    }
    r.viewLoad = load();
    if (p.run) {
      Object.assign(r, await p.run({ page, r, sides, project, p }));
      return r;
    }
    const cdp = await page.context().newCDPSession(page);
    const { result, tasks } = await traced(cdp, () => byConflict(page));
    await cdp.detach().catch(() => {});
    r.view = result;
    r.viewTrace = traceText(tasks);
    r.viewTraceLongest = tasks ? Math.max(0, ...tasks.map((t) => t.dur / 1000)) : null;
    const card = page.getByTestId('conflict-card');
    const total = (await page.getByTestId('blocks-decided').textContent()).match(/(\d+)\D+(\d+)/)?.[2];
    const picks = Array(Number(total)).fill(null);
    r.steps = [];
    r.stepsLoad = load();
    for (const step of p.steps) {
      if (step.scroll) {
        // As a wheel turns (300 px a frame), then as the scroll bar is dragged to the end (2,000 px a frame).
        for (const [what, step, steps] of [
          ['scroll 40 × 300 px', 300, 40],
          ['scroll to the end, 2,000 px a frame', 2000, 0],
        ]) {
          const m = await stepMeasured(page, () => scrollList(page, step, steps), { untraced: true });
          r.steps.push({ what: `${what} (slowest to its frame ${f(m.result)})`, ...m });
        }
        continue;
      }
      const target = step.all
        ? card.getByTestId(step.all === 'ours' ? 'blocks-all-ours' : 'blocks-all-theirs')
        : card.locator(`[data-testid="conflict-block"][data-block="${step.block}"]`).getByTestId(`block-pick-${step.pick}`);
      const longest = await stepMeasured(page, () => target.click());
      if (step.all) {
        picks.fill(step.all);
      } else {
        picks[step.block] = step.pick;
      }
      r.steps.push({ what: step.all ? `All from ${step.all === 'ours' ? 'target' : 'source'}` : `${step.pick} on block ${step.block + 1}`, ...longest });
    }
    r.decided = await page.getByTestId('blocks-decided').textContent();
    await page.getByTestId('merge-message').fill(`picks, run ${run}`);
    r.mergeLoad = load();
    const t0 = Date.now();
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 300000 });
    r.mergeMs = Date.now() - t0;
    const oracle = mergeWithPicks(sides.base, sides.target, sides.source, picks);
    r.conflicts = oracle.conflicts;
    r.picks = picks.length;
    r.bytes = fs.readFileSync(path.join(project, p.file)).equals(oracle.bytes);
  } finally {
    await app.stop();
    fs.rmSync(project, { recursive: true, force: true });
  }
  return r;
}

function print(p, runs) {
  console.log(`${p.name} (${p.file}):`);
  if (p.run) {
    for (const r of runs) {
      console.log(`  run ${r.run}:${r.out ? '' : ` the dialog did not open (${r.open?.error ?? 'no card'})`}`);
      for (const line of r.out ?? []) {
        console.log(`    ${line}`);
      }
    }
    const done = runs.filter((r) => r.figures);
    if (done.length > 1) {
      const names = Object.keys(done[0].figures);
      console.log(`  medians of ${done.length}: ${names.map((n) => `${n} ${f(median(done.map((r) => r.figures[n])))}`).join(', ')}`);
    }
    return;
  }
  for (const r of runs) {
    if (!r.view) {
      console.log(`  run ${r.run}: the dialog did not open (${r.open?.error ?? 'no card'}) | load ${r.load}`);
      continue;
    }
    const v = r.view;
    console.log(
      `  run ${r.run}: "By conflict" click to its first block ${v.shown ? f(v.ms) : 'NEVER'} (target ${SHOW_LIMIT} ms); ${v.drawn} blocks drawn; "${v.decided}"` +
        `${v.notShown ? `; "${v.notShown}"` : ''}; longest task until 1.5 s after ${f(v.longest)} (target ${TASK_LIMIT} ms); ${r.viewTrace} | load ${r.viewLoad}`,
    );
    console.log(
      `    picks by mouse, longest task each (observed/traced): ${r.steps.map((s) => `${s.what} ${f(s.observed)}/${s.traced === null ? '-' : f(s.traced)}`).join(', ')}` +
        ` (target ${TASK_LIMIT} ms) | load ${r.stepsLoad}`,
    );
    console.log(
      `    "${r.decided}"; merged in ${f(r.mergeMs)}: ${r.bytes ? 'byte for byte' : 'NOT'} git's diff3 text with each of its ${r.conflicts} conflicts replaced by the pick` +
        `${r.conflicts === r.picks ? '' : ` (${r.picks} picks!)`} | load ${r.mergeLoad}`,
    );
  }
  const shown = runs.filter((r) => r.view?.shown);
  if (shown.length > 1) {
    const steps = shown.flatMap((r) => r.steps.map((s) => Math.max(s.observed, s.traced ?? 0)));
    console.log(
      `  median of ${shown.length}: view shown ${f(median(shown.map((r) => r.view.ms)))}, longest task at the view ${f(median(shown.map((r) => r.view.longest)))}` +
        `${shown.every((r) => r.viewTraceLongest !== null) ? ` (traced ${f(median(shown.map((r) => r.viewTraceLongest)))})` : ''}, longest task of any pick ${f(Math.max(...steps))}`,
    );
  }
}

await benchMain('window_blocks.mjs', { projects: PROJECTS, prepare, measureRun, print });
