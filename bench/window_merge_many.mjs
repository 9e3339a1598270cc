// The merge dialog in the real window (the built program, its own older web engine) with
// thousands of conflicted files: small Python files whose first line both versions changed, each
// also changed apart on both lines. From the version menu's Merge entry to the first conflict
// card, the longest main-thread task from the click until the list's last card has been reached
// by scrolling (as a wheel turns, then as the scroll bar is dragged), the page's JS heap there,
// then the way through the files (the list's last row clicked, "next undecided file" by key and
// button: each until the card it leads to shows at the top, the longest task, the heap), a search
// by name (from its last key until the list and the cards hold only its files), then
// "All undecided files: keep the target", undone and done again (each until the count and the
// cards show the state before and after it), "Source" on the last card and the merge: every
// written file compared byte for byte with its pick.
//
//   node bench/window_merge_many.mjs prepare DIR   DIR/files3000, DIR/files300: the projects
//   node bench/window_merge_many.mjs DIR           measures each project
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program);
// NUVEK_BUILD_DIR picks the build, BENCH_RUNS how often each project is merged (3), BENCH_ONLY
// (names joined by commas) which projects are prepared or measured, BENCH_TRACE=0 runs without a
// trace. A build without the choice
// for every undecided file is measured up to the last card only. Every figure is printed with
// the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { chosen, f, load, MODULE_LINES, moduleName, moduleSide, openComparison, traceText, traced } from './window_lib.mjs';
import { closeMergeDialog } from '../tests/e2e/lib/mergeProject.js';

const PROJECTS = [
  { name: 'files3000', files: 3000, within: 2000 },
  { name: 'files300', files: 300, within: 1000 },
];
const TASK_LIMIT = 200;
const HEAP_LIMIT_MB = 80;

async function prepare(dir) {
  const backend = startBackend();
  for (const p of chosen(PROJECTS)) {
    const project = path.join(dir, p.name);
    fs.rmSync(project, { recursive: true, force: true });
    fs.mkdirSync(project, { recursive: true });
    await backend.must('lirn_init', { path: project });
    const write = (side) => {
      for (let i = 0; i < p.files; i++) {
        const file = path.join(project, moduleName(i));
        fs.mkdirSync(path.dirname(file), { recursive: true });
        fs.writeFileSync(file, moduleSide(i, side));
      }
    };
    write('base');
    const base = await backend.must('lirn_save', { path: project, message: 'base' });
    write('target');
    await backend.must('lirn_save', { path: project, message: 'target' });
    await backend.must('lirn_backtrack', { path: project, target: base.hash, allowDirty: false });
    write('source');
    await backend.must('lirn_save', { path: project, message: 'source' });
    console.log(`prepared ${project}`);
  }
  await backend.stop();
}

/** In the page: the Merge click, then the first conflict card whose panes show text. */
function mergeToFirstCard(page) {
  return page.evaluate(async () => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    window.__mergeClick = t0;
    document.querySelector('[data-testid="ctx-merge"]').click();
    const shown = () => !!document.querySelector('[data-testid="conflict-card"] [data-testid="pane-text"] [data-chunk]');
    const at = await window.__until(shown, 300000);
    return {
      ms: at - t0,
      shown: shown(),
      error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '',
      cards: document.querySelectorAll('[data-testid="conflict-card"]').length,
      longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)),
    };
  });
}

/**
 * In the page: scrolls the dialog's body 40 × 300 px a frame (a wheel), then 5,000 px a frame to
 * its end (the scroll bar dragged), and waits for the last card to show its panes' text. The
 * time from the end of the scroll to that card, and the longest task since the Merge click.
 */
function scrollToLastCard(page, last) {
  return page.evaluate(async (last) => {
    const body =
      document.querySelector('[data-testid="merge-body"]') ?? document.querySelector('[data-testid="merge-dialog"]').children[1];
    let frames = 0;
    let slowest = 0;
    const step = async (px) => {
      const s0 = performance.now();
      body.scrollTop += px;
      await window.__frame();
      slowest = Math.max(slowest, performance.now() - s0);
      frames++;
    };
    for (let i = 0; i < 40; i++) {
      await step(300);
    }
    while (body.scrollTop + body.clientHeight < body.scrollHeight - 1 && frames < 20000) {
      await step(5000);
    }
    const t0 = performance.now();
    const card = () => document.querySelector(`[data-testid="conflict-card"][data-path="${CSS.escape(last)}"]`);
    const shown = () => !!card()?.querySelector('[data-testid="pane-text"] [data-chunk]');
    // Heights measured on the way can lengthen the list: the end is followed until the card shows.
    const at = await window.__until(() => {
      if (!shown()) {
        body.scrollTop = body.scrollHeight;
      }
      return shown();
    }, 60000);
    const long = window.__longTasks.filter((t) => t.start >= window.__mergeClick - 1);
    return {
      frames,
      slowest,
      lastMs: at - t0,
      shown: shown(),
      drawn: document.querySelectorAll('[data-testid="conflict-card"]').length,
      longest: Math.max(0, ...long.map((t) => t.ms)),
      over: long.filter((t) => t.ms > 50).map((t) => Math.round(t.ms)),
    };
  }, last);
}

/**
 * In the page, with every card still undecided: the list of files scrolled to its end and its
 * last row clicked (after the first row, so the cards start at the top); then "next undecided
 * file" by key from the last file (round to the first), ten times deciding the file in view
 * ("Target") and the key again, and once by the button after a click on the middle row. Each
 * timed from the click or key until the card it leads to shows its panes' text at the top of the
 * cards' box; the longest main-thread task over all of it.
 */
function navigate(page, files) {
  return page.evaluate(async (files) => {
    const since = window.__longTasks.length;
    const t0All = performance.now();
    const body = document.querySelector('[data-testid="merge-body"]');
    const list = document.querySelector('[data-testid="merge-file-list"]');
    const card = (path) => document.querySelector(`[data-testid="conflict-card"][data-path="${CSS.escape(path)}"]`);
    const atTop = (path) => {
      const c = card(path);
      if (!c?.querySelector('[data-testid="pane-text"] [data-chunk]')) {
        return false;
      }
      const top = c.getBoundingClientRect().top - body.getBoundingClientRect().top;
      return top >= -2 && top < 60;
    };
    const row = async (path) => {
      for (let i = 0; i < 100; i++) {
        const r = document.querySelector(`[data-testid="merge-file-row"][data-path="${CSS.escape(path)}"]`);
        if (r) {
          return r;
        }
        await window.__frame();
      }
      return null;
    };
    const timed = async (act, path) => {
      const t0 = performance.now();
      act();
      const at = await window.__until(() => atTop(path), 20000);
      return { ms: at - t0, shown: atTop(path) };
    };
    const out = { steps: [] };
    const first = files[0];
    const last = files[files.length - 1];
    list.scrollTop = 0;
    await window.__frame();
    (await row(first)).click();
    await window.__until(() => atTop(first), 20000);
    list.scrollTop = list.scrollHeight;
    await window.__frame();
    const lastRow = await row(last);
    out.lastRow = await timed(() => lastRow.click(), last);
    const key = () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', bubbles: true, cancelable: true }));
    out.steps.push({ what: 'key, from the last file round to the first', ...(await timed(key, first)) });
    for (let i = 0; i < 10; i++) {
      card(files[i])?.querySelector('[data-testid="pane-ours"]')?.click();
      await window.__frame();
      out.steps.push({ what: 'key', ...(await timed(key, files[i + 1])) });
    }
    const middle = files[files.length >> 1];
    list.scrollTop = (files.length >> 1) * 22 - 44;
    await window.__frame();
    const middleRow = await row(middle);
    out.middleRow = await timed(() => middleRow.click(), middle);
    out.steps.push({
      what: 'button',
      ...(await timed(() => document.querySelector('[data-testid="merge-next-undecided"]').click(), files[(files.length >> 1) + 1])),
    });
    const long = window.__longTasks.filter((t) => t.start >= t0All - 1);
    out.longest = Math.max(0, ...long.map((t) => t.ms));
    out.over = long.filter((t) => t.ms > 50).map((t) => Math.round(t.ms));
    out.decided = document.querySelector('[data-testid="merge-files-decided"]')?.textContent ?? '';
    return out;
  }, files);
}

/**
 * In the page: a search typed into the list's field, a key every 100 ms, all but its last
 * character; then its last key, timed until the list holds exactly the files whose path holds
 * the word and the first of their cards shows its text at the top of the cards' box; the longest
 * main-thread task while typing. Then the field emptied again, until the whole list is back.
 */
function searchFiles(page, word, expected) {
  return page.evaluate(
    async ({ word, expected }) => {
      const field = document.querySelector('[data-testid="merge-file-search"]');
      const body = document.querySelector('[data-testid="merge-body"]');
      const type = (text) => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, text);
        field.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const rows = () => Array.from(document.querySelectorAll('[data-testid="merge-file-row"]'), (r) => r.dataset.path);
      const since = window.__longTasks.length;
      const t0All = performance.now();
      field.focus();
      for (let i = 1; i < word.length; i++) {
        type(word.slice(0, i));
        await new Promise((r) => setTimeout(r, 100));
      }
      const narrowed = () => {
        const shown = rows();
        const card = document.querySelector(`[data-testid="conflict-card"][data-path="${CSS.escape(expected[0])}"]`);
        const top = card?.querySelector('[data-testid="pane-text"] [data-chunk]') ? card.getBoundingClientRect().top - body.getBoundingClientRect().top : null;
        return shown.length === expected.length && shown.every((p, i) => p === expected[i]) && top !== null && top >= -2 && top < 80;
      };
      const t0 = performance.now();
      type(word);
      const at = await window.__until(narrowed, 20000);
      const long = window.__longTasks.slice(since).filter((t) => t.start >= t0All - 1);
      const out = {
        ms: at - t0,
        narrowed: narrowed(),
        cards: document.querySelectorAll('[data-testid="conflict-card"]').length,
        longest: Math.max(0, ...long.map((t) => t.ms)),
      };
      type('');
      await window.__until(() => rows().length > expected.length, 20000);
      return out;
    },
    { word, expected },
  );
}

async function heapMb(cdp) {
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  return usedSize / 2 ** 20;
}

/** In the page: the files' count and the decision of each card drawn. */
function drawnDecisions() {
  const cards = [...document.querySelectorAll('[data-testid="conflict-card"]')];
  return {
    count: document.querySelector('[data-testid="merge-files-decided"]')?.textContent ?? '',
    cards: Object.fromEntries(cards.map((c) => [c.dataset.path, c.querySelector('[data-testid="conflict-decision"]').dataset.decision])),
  };
}

/**
 * In the page: the bulk choice undone, then done again, each timed from the click until the count
 * and every card drawn show the state from before (after) it; the longest task over both.
 */
function undoRedoBulk(page, before, after) {
  return page.evaluate(
    async ({ before, after }) => {
      const since = window.__longTasks.length;
      const out = {};
      for (const [which, want] of [
        ['undo', before],
        ['redo', after],
      ]) {
        const ready = () => {
          if (document.querySelector('[data-testid="merge-files-decided"]')?.textContent !== want.count) {
            return false;
          }
          return [...document.querySelectorAll('[data-testid="conflict-card"]')].every((c) => {
            const was = want.cards[c.dataset.path];
            return was === undefined || c.querySelector('[data-testid="conflict-decision"]').dataset.decision === was;
          });
        };
        const t0 = performance.now();
        document.querySelector(`[data-testid="merge-${which}"]`).click();
        const at = await window.__until(ready, 20000);
        out[which] = { ms: at - t0, shown: ready(), title: document.querySelector(`[data-testid="merge-${which === 'undo' ? 'redo' : 'undo'}"]`).title };
      }
      out.longest = Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms));
      return out;
    },
    { before, after },
  );
}

/** The choice for every undecided file, "Source" on the last card, a description, the merge. */
async function decideAndMerge(page, p, last) {
  const r = {};
  if ((await page.getByTestId('merge-all-ours').count()) === 0) {
    return null;
  }
  const before = await page.evaluate(drawnDecisions);
  const t0 = Date.now();
  await page.getByTestId('merge-all-ours').click();
  r.ask = await page.getByTestId('merge-all-ask').textContent();
  await page.getByTestId('merge-all-confirm').click();
  r.decideMs = Date.now() - t0;
  if ((await page.getByTestId('merge-undo').count()) > 0) {
    r.historyLoad = load();
    r.history = await undoRedoBulk(page, before, await page.evaluate(drawnDecisions));
  }
  // The buttons lie above the cards: back to the end of the list for the last card.
  await page.evaluate(() => {
    const body = document.querySelector('[data-testid="merge-body"]');
    body.scrollTop = body.scrollHeight;
  });
  await page.locator(`[data-testid="conflict-card"][data-path="${last}"]`).getByTestId('pane-theirs').click();
  await page.getByTestId('merge-message').fill(`merge of ${p.files} files`);
  r.footer = await page.getByTestId('merge-footer-status').textContent();
  const m0 = Date.now();
  await page.getByTestId('merge-execute').click();
  await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 300000 });
  r.mergeMs = Date.now() - m0;
  return r;
}

/** Files that are not their pick: the last the source's, every other the target's. */
function wrongFiles(project, p) {
  const wrong = [];
  for (let i = 0; i < p.files; i++) {
    const want = moduleSide(i, i === p.files - 1 ? 'source' : 'target');
    if (!fs.readFileSync(path.join(project, moduleName(i))).equals(want)) {
      wrong.push(moduleName(i));
    }
  }
  return wrong;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[(s.length - 1) >> 1] : NaN;
};

async function measureProject(display, dir, p) {
  const last = moduleName(p.files - 1);
  const out = [];
  for (let run = 0; run < Number(process.env.BENCH_RUNS ?? 3); run++) {
    // Each run merges a copy, so every run starts from the same versions.
    const project = path.join(dir, `${p.name}-run`);
    fs.rmSync(project, { recursive: true, force: true });
    fs.cpSync(path.join(dir, p.name), project, { recursive: true });
    const app = await startApp(display);
    try {
      const { page } = app;
      page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
      const menu = { select: 'source', menu: 'target', entry: 'ctx-merge' };
      await openComparison(page, project, menu);
      const cdp = await page.context().newCDPSession(page);
      const r = { load: load() };
      const walk = async () => {
        const open = await mergeToFirstCard(page);
        const scroll = open.shown ? await scrollToLastCard(page, last) : null;
        return { open, scroll };
      };
      // A trace makes this engine lay out new elements several times slower: BENCH_TRACE=0
      // measures the tasks with the page's own long-task observer alone.
      const { result, tasks } = process.env.BENCH_TRACE === '0' ? { result: await walk(), tasks: null } : await traced(cdp, walk);
      Object.assign(r, result);
      r.trace = traceText(tasks);
      r.traceLongest = tasks ? Math.max(0, ...tasks.map((t) => t.dur / 1000)) : null;
      if (r.scroll?.shown) {
        r.heap = await heapMb(cdp);
        await cdp.send('HeapProfiler.collectGarbage').catch(() => {});
        r.heapAfterGc = await heapMb(cdp);
        if ((await page.getByTestId('merge-file-list').count()) > 0) {
          r.navLoad = load();
          r.nav = await navigate(page, Array.from({ length: p.files }, (_, i) => moduleName(i)));
          r.navHeap = await heapMb(cdp);
          // The card "next" led to is held at the top for a moment: the script's own scroll waits.
          await sleep(2000);
        }
        if ((await page.getByTestId('merge-file-search').count()) > 0) {
          const hit = Math.floor(p.files / 2);
          const word = `module_${String(Math.floor(hit / 10)).padStart(4, '0')}`;
          const expected = Array.from({ length: p.files }, (_, i) => moduleName(i)).filter((f) => f.includes(word));
          r.searchLoad = load();
          r.search = { word, files: expected.length, ...(await searchFiles(page, word, expected)) };
          await sleep(2000);
        }
        r.mergeLoad = load();
        r.merge = await decideAndMerge(page, p, last);
        if (r.merge) {
          r.wrong = wrongFiles(project, p);
        }
      }
      await cdp.detach().catch(() => {});
      out.push(r);
      if (!r.merge) {
        await closeMergeDialog(page).catch(() => {});
      }
    } finally {
      await app.stop();
      fs.rmSync(project, { recursive: true, force: true });
      await sleep(1000);
    }
  }
  return out;
}

async function measure(dir) {
  const display = await startDisplay();
  try {
    for (const p of chosen(PROJECTS)) {
      const runs = await measureProject(display, dir, p);
      console.log(`${p.name}: ${p.files} conflicted Python files of ${MODULE_LINES} lines, each with one conflict and a clean change on both lines`);
      for (const r of runs) {
        const o = r.open;
        console.log(
          `  Merge click to the first card: ${o.shown ? f(o.ms) : `never (${o.error || 'no card'})`} (target ${p.within} ms), ${o.cards} cards drawn then | load ${r.load}`,
        );
        if (r.scroll) {
          const s = r.scroll;
          console.log(
            `  scrolled to the last card in ${s.frames} frames (slowest to its frame ${f(s.slowest)}); last card shown ${s.shown ? `${f(s.lastMs)} after the scroll` : 'NEVER'},` +
              ` ${s.drawn} cards drawn then; longest task from the click ${f(s.longest)} (target ${TASK_LIMIT} ms; over 50 ms ${JSON.stringify(s.over)}); ${r.trace}`,
          );
        }
        if (r.heap !== undefined) {
          console.log(`  JS heap there ${r.heap.toFixed(1)} MB, after a collection ${r.heapAfterGc.toFixed(1)} MB (target ${HEAP_LIMIT_MB} MB)`);
        }
        if (r.nav) {
          const n = r.nav;
          const step = (s) => `${s.shown ? f(s.ms) : 'NEVER'}`;
          console.log(
            `  list: last row clicked, its card at the top with its text ${step(n.lastRow)}; middle row ${step(n.middleRow)} (target 500 ms) | load ${r.navLoad}`,
          );
          console.log(
            `  next undecided file: ${n.steps.map((s) => `${step(s)} (${s.what})`).join(', ')} (target 500 ms each);` +
              ` longest task while navigating ${f(n.longest)} (target ${TASK_LIMIT} ms; over 50 ms ${JSON.stringify(n.over)});` +
              ` "${n.decided}"; JS heap after ${r.navHeap.toFixed(1)} MB (target ${HEAP_LIMIT_MB} MB)`,
          );
        }
        if (r.merge?.history) {
          const h = r.merge.history;
          const step = (s) => (s.shown ? f(s.ms) : 'NEVER');
          console.log(
            `  the bulk choice undone: count and cards as before ${step(h.undo)}, done again ${step(h.redo)} (target 300 ms each);` +
              ` longest task ${f(h.longest)} (target ${TASK_LIMIT} ms); "${h.redo.title}" | load ${r.merge.historyLoad}`,
          );
        }
        if (r.search) {
          const q = r.search;
          console.log(
            `  search "${q.word}" (${q.files} files): last key to the list and the cards narrowed ${q.narrowed ? f(q.ms) : 'NEVER'} (target 500 ms), ${q.cards} cards drawn;` +
              ` longest task while typing ${f(q.longest)} (target ${TASK_LIMIT} ms) | load ${r.searchLoad}`,
          );
        }
        if (r.merge) {
          const m = r.merge;
          console.log(
            `  "${m.ask}" confirmed in ${f(m.decideMs)}; footer "${m.footer}"; merge executed in ${f(m.mergeMs)};` +
              ` ${r.wrong.length === 0 ? 'every file is its pick, byte for byte' : `${r.wrong.length} FILES NOT THEIR PICK (${r.wrong.slice(0, 3).join(', ')})`} | load ${r.mergeLoad}`,
          );
        } else if (r.scroll?.shown) {
          console.log('  this build has no choice for every undecided file: nothing merged');
        }
      }
      const shown = runs.filter((r) => r.open.shown);
      const reached = runs.filter((r) => r.scroll?.shown);
      if (shown.length > 1) {
        console.log(
          `  median of ${shown.length}: first card ${f(median(shown.map((r) => r.open.ms)))}` +
            (reached.length
              ? `, longest task to the last card ${f(median(reached.map((r) => r.scroll.longest)))}` +
                `${reached.every((r) => r.traceLongest !== null) ? ` (traced ${f(median(reached.map((r) => r.traceLongest)))})` : ''}` +
                `, heap ${median(reached.map((r) => r.heap)).toFixed(1)} MB`
              : ''),
        );
      }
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
  console.error('usage: node bench/window_merge_many.mjs prepare DIR | node bench/window_merge_many.mjs DIR');
  process.exit(2);
}
