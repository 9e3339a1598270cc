// Manual edit of a big conflicted text in the real window (the built program, its own older web
// engine): from a click on the card's "Manual edit" segment to the editor showing the text's
// first line (the page fetches the whole texts of the cut record on that click), the editor's
// search (Ctrl+F to its panel, the longest task while a word is typed into it, Enter to its first
// match, three quarters into the text), the longest
// main-thread task while 20 characters are typed at the text's end (one key every 100 ms, then
// 1 s more, so that the text handed up once typing pauses is in), and the merge compared byte
// for byte with git's merge of the three sides (its conflicts the target's lines) plus what was
// typed.
//
//   node bench/window_bigedit.mjs prepare DIR   DIR/mib4: a 4 MiB log, DIR/mib12 a 12 MiB one,
//                                               DIR/mib16: a log just under 16 MiB a side (the
//                                               most the editor takes);
//                                               both lines change it at 20, 50 and 80 % of its
//                                               lines (three conflicts) and in twenty other
//                                               places each (clean changes).
//   node bench/window_bigedit.mjs DIR           measures each project BENCH_RUNS times (3)
//
// BENCH_TRACE_OPEN=1 traces the opening too (slower: see below); BENCH_PROFILE names the steps
// (open, search, typing, middle, execute, joined by commas) whose main-thread time is printed by
// function (a sampling profile; build the page with `npx vite build --minify false` for names).
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program and a
// built nuvek-invoke); NUVEK_BUILD_DIR picks the build, BENCH_ONLY (names joined by commas)
// which projects. Every figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { mergeWithPicks } from '../tests/e2e/lib/mergeOracle.js';
import { startApp, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { printProfile } from './page/profile.mjs';
import { benchMain, chosen, f, load, median, openComparison, saveMergeSides, traceText, traced } from './window_lib.mjs';

const FILE = 'app.log';
const TYPED = ' typed at the end 20';
const MIDDLE = 'typed in the middle ';
const TASK_LIMIT = 200;

const logLine = (k) => `2026-12-05 12:42 INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms\n`;

/** A log of just under `bytes` bytes a side, in its three versions. */
function logSides(bytes) {
  const base = [];
  let size = 0;
  // Room for the longer changed lines of the other sides.
  for (let k = 1; size + 200 * 80 < bytes; k++) {
    const line = logLine(k);
    base.push(line);
    size += line.length;
  }
  const n = base.length;
  const side = (name, cleanAt) => {
    const lines = base.slice();
    for (const at of [0.2, 0.5, 0.8]) {
      lines[Math.floor(n * at)] = `2026-12-05 12:42 WARN ${name} rewrote request ${Math.floor(n * at)}\n`;
    }
    for (let j = 0; j < 20; j++) {
      const k = Math.floor((n * (j + cleanAt)) / 21);
      lines[k] = `2026-12-05 12:42 INFO ${name} cleanly changed line ${k}\n`;
    }
    return Buffer.from(lines.join(''));
  };
  return { base: Buffer.from(base.join('')), target: side('target', 0.3), source: side('source', 0.7) };
}

const PROJECTS = [
  { name: 'mib4', openLimit: 1000, sides: () => logSides(4 * 1024 * 1024) },
  { name: 'mib12', openLimit: 3000, sides: () => logSides(12 * 1024 * 1024) },
  { name: 'mib16', openLimit: 4000, sides: () => logSides(16 * 1024 * 1024) },
];

async function prepare(dir) {
  const backend = startBackend();
  for (const p of chosen(PROJECTS)) {
    const project = path.join(dir, p.name);
    fs.rmSync(project, { recursive: true, force: true });
    fs.mkdirSync(project, { recursive: true });
    const sides = p.sides();
    await saveMergeSides(backend, project, path.join(project, FILE), sides);
    const mib = (b) => (b.length / 1024 / 1024).toFixed(2);
    console.log(`prepared ${project} (${FILE}: base ${mib(sides.base)} MiB, target ${mib(sides.target)} MiB, source ${mib(sides.source)} MiB)`);
  }
  await backend.stop();
}

/** In the page: Merge click until the card's segments are drawn. */
function mergeToCard(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-merge"]').click();
    const at = await window.__until(() => !!document.querySelector('[data-testid="conflict-card"] [data-testid="conflict-edit"]'), 120000);
    await new Promise((res) => setTimeout(res, 1500));
    return {
      ms: at - t0,
      error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '',
      editable: document.querySelector('[data-testid="conflict-edit"]')?.disabled === false,
      hint: document.querySelector('[data-testid="conflict-hint"]')?.textContent ?? '',
    };
  });
}

/**
 * In the page: a click on "Manual edit" until the editor shows `first` (the text's first line),
 * then 1 s more; the longest task meanwhile (long-task observer).
 */
function manualEdit(page, first) {
  return page.evaluate(async (first) => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="conflict-edit"]').click();
    const shown = () => document.querySelector('[data-testid="conflict-result"] .cm-line')?.textContent === first;
    const failed = () => document.querySelector('[data-testid="conflict-edit-error"]')?.textContent;
    const at = await window.__until(() => shown() || !!failed(), 120000);
    await new Promise((res) => setTimeout(res, 1000));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return { ms: at - t0, shown: shown(), error: failed() ?? '', longest: Math.max(0, ...long.map((t) => t.ms)) };
  }, first);
}

/**
 * The editor's search: Ctrl+F at the text's start until its panel shows, the word typed into it a
 * key every 100 ms (the longest main-thread task meanwhile), then Enter until the first match
 * is selected; checked to be the word's first place in the text.
 */
async function searchInEditor(page, word) {
  const editor = page.getByTestId('conflict-result');
  await editor.focus();
  await page.keyboard.press('Control+Home');
  await sleep(500);
  const since = await page.evaluate(() => window.__longTasks.length);
  const t0 = Date.now();
  await page.keyboard.press('Control+f');
  await page.locator('[data-testid="conflict-card"] .cm-search input[name="search"]').waitFor();
  const panelMs = Date.now() - t0;
  const panel = await page.locator('.cm-search').evaluate((p) => [p.querySelector('input[name="search"]').placeholder, ...Array.from(p.querySelectorAll('button'), (b) => b.textContent)].join(' | '));
  await page.keyboard.type(word, { delay: 100 });
  await sleep(500);
  const typing = await page.evaluate((since) => Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)), since);
  const found = await page.evaluate(async (word) => {
    const view = document.querySelector('[data-testid="conflict-result"]').cmTile.root.view;
    const field = document.querySelector('.cm-search input[name="search"]');
    const t0 = performance.now();
    field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));
    const selected = () => {
      const { from, to } = view.state.selection.main;
      return to > from && view.state.sliceDoc(from, to).toLowerCase() === word.toLowerCase();
    };
    const at = await window.__until(selected, 30000);
    const from = view.state.selection.main.from;
    return { ms: at - t0, selected: selected(), first: from === view.state.doc.toString().toLowerCase().indexOf(word.toLowerCase()) };
  }, word);
  await page.keyboard.press('Escape');
  return { panelMs, panel, typing, ...found };
}

/** In the page: the editor's length and its last characters. */
function editorEnd(page) {
  return page.evaluate(() => {
    const doc = document.querySelector('[data-testid="conflict-result"]').cmTile.root.view.state.doc;
    return { length: doc.length, end: doc.sliceString(Math.max(0, doc.length - 40)) };
  });
}

/** Runs `step`, with a sampling profile of the page printed after it when BENCH_PROFILE names it. */
async function profiled(cdp, name, step) {
  if (!(process.env.BENCH_PROFILE ?? '').split(',').includes(name)) {
    return step();
  }
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
  const result = await step();
  console.error(`  profile of ${name}:`);
  printProfile((await cdp.send('Profiler.stop')).profile, 30);
  return result;
}

/** The longest main-thread task (observed and traced) while `keys` are typed at `at` (a character offset). */
async function typeAt(page, cdp, at, keys) {
  await page.getByTestId('conflict-result').focus();
  await page.evaluate((at) => {
    const view = document.querySelector('[data-testid="conflict-result"]').cmTile.root.view;
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  }, at);
  await sleep(1000);
  const load0 = load();
  const since = await page.evaluate(() => window.__longTasks.length);
  const typing = await traced(cdp, async () => {
    await page.keyboard.type(keys, { delay: 100 });
    await sleep(1000);
  });
  const observed = await page.evaluate((since) => Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)), since);
  const tracedMs = typing.tasks ? Math.max(0, ...typing.tasks.map((t) => t.dur / 1000)) : null;
  return { load: load0, observed, traced: tracedMs, trace: traceText(typing.tasks) };
}

async function measureRun(display, dir, p, run) {
  const project = path.join(dir, `${p.name}-run`);
  fs.rmSync(project, { recursive: true, force: true });
  fs.cpSync(path.join(dir, p.name), project, { recursive: true });
  const sides = p.sides();
  const start = mergeWithPicks(sides.base, sides.target, sides.source, ['ours', 'ours', 'ours']);
  const app = await startApp(display);
  const r = { run, load: load() };
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, project, { select: 'source', menu: 'target', entry: 'ctx-merge' });
    r.open = await mergeToCard(page);
    if (r.open.error || !r.open.editable) {
      return r;
    }
    r.editLoad = load();
    const cdp = await page.context().newCDPSession(page);
    // A trace makes this engine several times slower at laying out: the opening is timed
    // without one unless BENCH_TRACE_OPEN asks for it (its longest task is observed either way).
    const first = start.bytes.subarray(0, start.bytes.indexOf(10)).toString();
    const edit = await profiled(cdp, 'open', () =>
      process.env.BENCH_TRACE_OPEN ? traced(cdp, () => manualEdit(page, first)) : manualEdit(page, first).then((result) => ({ result, tasks: undefined })),
    );
    r.edit = edit.result;
    r.editTrace = edit.tasks === undefined ? 'untraced' : traceText(edit.tasks);
    // The observer sees tasks of 50 ms and more only; a trace sees every task.
    r.editLongest = Math.max(r.edit.longest, edit.tasks ? Math.max(0, ...edit.tasks.map((t) => t.dur / 1000)) : 0);
    if (!r.edit.shown) {
      await cdp.detach().catch(() => {});
      return r;
    }
    // A word three quarters into the text, found from its start.
    const text = start.bytes.toString();
    const words = text.split('\n');
    const word = `${words[Math.floor(words.length * 0.75)].split(' ').slice(4, 7).join(' ')} in`;
    r.searchLoad = load();
    r.search = { word, ...(await profiled(cdp, 'search', () => searchInEditor(page, word))) };
    // At the end of the text, then at the start of its middle line: 20 keys one every 100 ms each.
    r.end = await profiled(cdp, 'typing', () => typeAt(page, cdp, text.length, TYPED));
    let middle = 0;
    for (let k = 0; k < words.length >> 1; k++) {
      middle += words[k].length + 1;
    }
    r.middle = await profiled(cdp, 'middle', () => typeAt(page, cdp, middle, MIDDLE));
    const end = await editorEnd(page);
    const expected = Buffer.from(text.slice(0, middle) + MIDDLE + text.slice(middle) + TYPED);
    r.typedEnd = end.end.endsWith(TYPED.slice(-40)) && end.length === expected.toString().length;
    await page.getByTestId('merge-message').fill(`edited by hand, run ${run}`);
    await sleep(1000);
    r.mergeLoad = load();
    const since = await page.evaluate(() => window.__longTasks.length);
    const t0 = Date.now();
    const merging = await profiled(cdp, 'execute', () =>
      traced(cdp, async () => {
        await page.getByTestId('merge-execute').click();
        await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 300000 });
        return Date.now() - t0;
      }),
    );
    r.mergeMs = merging.result;
    r.mergeObserved = await page.evaluate((since) => Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)), since);
    r.mergeTraced = merging.tasks ? Math.max(0, ...merging.tasks.map((t) => t.dur / 1000)) : null;
    r.mergeTrace = traceText(merging.tasks);
    await cdp.detach().catch(() => {});
    r.conflicts = start.conflicts;
    r.size = expected.length;
    r.bytes = fs.readFileSync(path.join(project, FILE)).equals(expected);
  } finally {
    await app.stop();
    fs.rmSync(project, { recursive: true, force: true });
  }
  return r;
}

const longestOf = (t) => Math.max(t.observed, t.traced ?? 0);

function print(p, runs) {
  console.log(`${p.name} (${FILE}):`);
  for (const r of runs) {
    if (!r.edit) {
      console.log(`  run ${r.run}: no editor (${r.open?.error || r.open?.hint || 'no card'}) | load ${r.load}`);
      continue;
    }
    const e = r.edit;
    console.log(
      `  run ${r.run}: "Manual edit" click to the editor showing the text ${e.shown ? f(e.ms) : `NEVER (${e.error})`} (target ${p.openLimit} ms);` +
        ` longest task until 1 s after ${f(e.longest)} (target ${TASK_LIMIT} ms); ${r.editTrace} | load ${r.editLoad}`,
    );
    if (!e.shown) {
      continue;
    }
    if (r.search) {
      const q = r.search;
      console.log(
        `    search: Ctrl+F to its panel ${f(q.panelMs)} ("${q.panel}"); "${q.word}" typed a key every 100 ms, longest task ${f(q.typing)} (target ${TASK_LIMIT} ms);` +
          ` Enter to its first match selected ${q.selected ? f(q.ms) : 'NEVER'} (target 300 ms)${q.first ? '' : ', NOT the first match'} | load ${r.searchLoad}`,
      );
    }
    for (const [what, t] of [['at the end', r.end], ['in the middle', r.middle]]) {
      console.log(
        `    typing 20 characters ${what} (100 ms apart, then 1 s): longest task ${f(longestOf(t))} (observed ${f(t.observed)}, traced ${t.traced === null ? '-' : f(t.traced)};` +
          ` target ${TASK_LIMIT} ms); ${t.trace} | load ${t.load}`,
      );
    }
    console.log(`    the editor's text ends with the typed characters and has their length: ${r.typedEnd ? 'yes' : 'NO'}`);
    console.log(
      `    "Execute merge" to the dialog closed ${f(r.mergeMs)}, longest task ${f(Math.max(r.mergeObserved, r.mergeTraced ?? 0))} (observed ${f(r.mergeObserved)}, target ${TASK_LIMIT} ms); ${r.mergeTrace};` +
        ` written ${r.bytes ? 'byte for byte' : 'NOT'} as git's merge (its ${r.conflicts} conflicts the target's lines) with the typed characters, ${(r.size / 1024 / 1024).toFixed(2)} MiB | load ${r.mergeLoad}`,
    );
  }
  const shown = runs.filter((r) => r.edit?.shown);
  if (shown.length > 1) {
    const m = (xs) => f(median(xs));
    console.log(
      `  median of ${shown.length}: editor shown ${m(shown.map((r) => r.edit.ms))}, longest task opening ${m(shown.map((r) => r.editLongest))},` +
        ` searching ${m(shown.map((r) => r.search.typing))}, typing at the end ${m(shown.map((r) => longestOf(r.end)))}, in the middle ${m(shown.map((r) => longestOf(r.middle)))},` +
        ` executing ${m(shown.map((r) => Math.max(r.mergeObserved, r.mergeTraced ?? 0)))}; written byte for byte ${shown.filter((r) => r.bytes).length}/${shown.length}`,
    );
  }
}

await benchMain('window_bigedit.mjs', { projects: PROJECTS, prepare, measureRun, print });
