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
//   node bench/window_blocks.mjs DIR           measures each project BENCH_RUNS times (3)
//
// Picks: on the small file Target, Source, Both and Base, one per block; on the log "All from
// source", then Target on its second block; on the CSV "All from target"; on the thousand
// blocks a mix of both buttons and single picks at the list's start and, scrolled there, its
// end (the scrolls are measured as steps too). Each run merges a
// fresh copy of the project in a freshly started program.
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program and a
// built nuvek-invoke); NUVEK_BUILD_DIR picks the build, BENCH_ONLY (names joined by commas)
// which projects. Every figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { mergeWithPicks } from '../tests/e2e/lib/mergeOracle.js';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { f, load, openComparison, traceText, traced } from './window_lib.mjs';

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
];

const chosen = () => {
  const only = process.env.BENCH_ONLY?.split(',');
  return PROJECTS.filter((p) => !only || only.includes(p.name));
};

async function prepare(dir) {
  const backend = startBackend();
  for (const p of chosen()) {
    const project = path.join(dir, p.name);
    fs.rmSync(project, { recursive: true, force: true });
    fs.mkdirSync(project, { recursive: true });
    const sides = p.sides();
    const file = path.join(project, p.file);
    await backend.must('lirn_init', { path: project });
    fs.writeFileSync(file, sides.base);
    const base = await backend.must('lirn_save', { path: project, message: 'base' });
    fs.writeFileSync(file, sides.target);
    await backend.must('lirn_save', { path: project, message: 'target' });
    await backend.must('lirn_backtrack', { path: project, target: base.hash, allowDirty: false });
    fs.writeFileSync(file, sides.source);
    await backend.must('lirn_save', { path: project, message: 'source' });
    console.log(`prepared ${project} (${p.file}: ${(sides.base.length / 1e6).toFixed(2)} MB)`);
  }
  await backend.stop();
}

/** In the page: Merge click until the card's panes or notes are drawn, then 1.5 s more. */
function mergeToCard(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-merge"]').click();
    const at = await window.__until(() => !!document.querySelector('[data-testid="conflict-card"] [data-testid="conflict-by-block"]'), 60000);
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

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[(s.length - 1) >> 1] : NaN;
};

function print(p, runs) {
  console.log(`${p.name} (${p.file}):`);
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

async function measure(dir) {
  const display = await startDisplay();
  try {
    for (const p of chosen()) {
      const runs = [];
      for (let run = 1; run <= Number(process.env.BENCH_RUNS ?? 3); run++) {
        runs.push(await measureRun(display, dir, p, run));
        await sleep(1000);
      }
      print(p, runs);
    }
  } finally {
    display.stop();
  }
}

const [command, target] = process.argv.slice(2);
if (command === 'prepare' && target) {
  await prepare(path.resolve(target));
} else if (command && !target && fs.existsSync(path.resolve(command))) {
  await measure(path.resolve(command));
} else {
  console.error('usage: node bench/window_blocks.mjs prepare DIR | node bench/window_blocks.mjs DIR');
  process.exit(2);
}
