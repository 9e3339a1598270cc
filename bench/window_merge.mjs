// The merge dialog in the real window (the built program, its own older web engine), with
// conflicts in big files: from the version menu's Merge entry to the conflict cards drawn, the
// longest main-thread task from the click until 1.5 s after (long-task observer and a trace),
// the description typed key by key (every letter kept, the longest task meanwhile), and the
// merge itself: the files it writes compared byte for byte with the side that was picked.
//
//   node bench/window_merge.mjs prepare DIR   DIR/big: a log of 100,000 lines (app.log) and a
//                                             100 MB binary of random bytes (movie.mp4);
//                                             DIR/lines5000, DIR/lines20000: a log alone.
//                                             In each, "target" and "source" change the same
//                                             line of the log (and all of the binary) of "base".
//                                             DIR/regions: a 40,000-line log (2.1 MB) that both
//                                             change at 10 %, 50 % and 90 % of its lines, a
//                                             100,000-row CSV that each version draws afresh
//                                             from 40 row texts, a 20 MB binary of random bytes
//                                             and a 200-line text changed on the same line.
//   node bench/window_merge.mjs DIR           measures each project
//
// For "regions" the figure is the time from the Merge click until the three conflicting parts
// of the log are drawn in the target's and the source's panes and the base's lines in its
// pane, then the description is typed (40 letters) beside the four cards; nothing is merged.
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program);
// NUVEK_BUILD_DIR picks the build, BENCH_RUNS how often each small project is opened (3),
// BENCH_ONLY (names joined by commas) which projects are prepared or measured.
// BENCH_TRACE=1 prints what the three longest tasks did. Every figure is printed with the
// machine load: quote it beside the figure.
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { f, load, openComparison, openVersionMenu, traceText, traced } from './window_lib.mjs';
import { closeMergeDialog } from '../tests/e2e/lib/mergeProject.js';

const PROJECTS = [
  { name: 'lines5000', lines: 5000, movie: false, within: 1000 },
  { name: 'lines20000', lines: 20000, movie: false, within: 1000 },
  { name: 'big', lines: 100000, movie: true, within: 2000 },
  { name: 'regions', regions: true, within: 2000 },
];
// The "regions" project: where its log changes on both lines, as indices of its lines.
const REGION_LOG_LINES = 40000;
const REGION_CHANGES = [0.1, 0.5, 0.9].map((at) => Math.round(REGION_LOG_LINES * at));
const DESCRIPTION = 'merged the log the rows the movie and doc'.slice(0, 40);
const TASK_LIMIT = 200;
const sha = (bytes) => createHash('sha256').update(bytes).digest('hex');

function logText(lines, word) {
  const out = [];
  for (let i = 0; i < lines; i++) {
    out.push(
      i === lines >> 1 && word
        ? `2026-12-05 12:42 WARN ${word} handled request ${1000 + i} in 999 ms\n`
        : `2026-12-05 12:42 INFO worker-${i % 8} handled request ${1000 + i} in ${(i * 37) % 200} ms\n`,
    );
  }
  return Buffer.from(out.join(''));
}

/** One line of the regions project's log; a side's word marks the lines it changed. */
function regionLogLine(i, word) {
  return word && REGION_CHANGES.includes(i)
    ? `2026-12-05 12:42 WARN ${word} req ${1000 + i} in 999 ms\n`
    : `2026-12-05 12:42 INFO w${i % 8} handled req ${1000 + i} in ${(i * 37) % 200} ms\n`;
}

/** A small generator of its own, so that every run prepares the same rows. */
function drawer(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 2 ** 32;
  };
}

function regionSides() {
  const rowTexts = Array.from({ length: 40 }, (_, k) => `${k},item ${k},${(k * 7919) % 1000}.${k % 10},category ${k % 5}\n`);
  const side = (word, seed) => {
    const draw = drawer(seed);
    return {
      'app.log': Buffer.from(Array.from({ length: REGION_LOG_LINES }, (_, i) => regionLogLine(i, word)).join('')),
      'rows.csv': Buffer.from('id,name,value,category\n' + Array.from({ length: 100000 }, () => rowTexts[Math.floor(draw() * 40)]).join('')),
      'movie.bin': randomBytes(20 * 1024 * 1024),
      'notes.txt': Buffer.from(Array.from({ length: 200 }, (_, i) => (i === 100 && word ? `${word} wrote line ${i}\n` : `note line ${i}\n`)).join('')),
    };
  };
  return { base: side('', 1), target: side('target-side', 2), source: side('source-side', 3) };
}

const chosen = () => {
  const only = process.env.BENCH_ONLY?.split(',');
  return PROJECTS.filter((p) => !only || only.includes(p.name));
};

async function prepare(dir) {
  const backend = startBackend();
  const sidesFile = path.join(dir, 'sides.json');
  const digests = fs.existsSync(sidesFile) ? JSON.parse(fs.readFileSync(sidesFile, 'utf8')) : {};
  for (const p of chosen()) {
    const project = path.join(dir, p.name);
    fs.rmSync(project, { recursive: true, force: true });
    fs.mkdirSync(project, { recursive: true });
    await backend.must('lirn_init', { path: project });
    const side = (word) => ({ 'app.log': logText(p.lines, word), 'movie.mp4': p.movie ? randomBytes(100 * 1024 * 1024) : null });
    const sides = p.regions ? regionSides() : { base: side(''), target: side('target-side'), source: side('source-side') };
    const write = (s) => {
      for (const [file, bytes] of Object.entries(s)) {
        if (bytes) {
          fs.writeFileSync(path.join(project, file), bytes);
        }
      }
    };
    write(sides.base);
    const base = await backend.must('lirn_save', { path: project, message: 'base' });
    write(sides.target);
    await backend.must('lirn_save', { path: project, message: 'target' });
    await backend.must('lirn_backtrack', { path: project, target: base.hash, allowDirty: false });
    write(sides.source);
    await backend.must('lirn_save', { path: project, message: 'source' });
    digests[p.name] = Object.fromEntries(
      Object.entries(sides).map(([k, s]) => [k, { log: sha(s['app.log']), movie: s['movie.mp4'] ? sha(s['movie.mp4']) : null }]),
    );
    console.log(`prepared ${project}`);
  }
  fs.writeFileSync(sidesFile, JSON.stringify(digests, null, 2));
  await backend.stop();
}

/**
 * In the page: clicks the open menu's Merge entry and waits for `cards` conflict cards whose
 * panes show text; then 1.5 s more for whatever the cards set off.
 */
function mergeToCards(page, cards) {
  return page.evaluate(async (cards) => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-merge"]').click();
    const drawn = () =>
      document.querySelectorAll('[data-testid="conflict-card"]').length === cards &&
      !!document.querySelector('[data-testid="pane-text"] [data-chunk]');
    const at = await window.__until(drawn, 120000);
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return {
      ms: at - t0,
      shown: drawn(),
      error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '',
      notes: [...document.querySelectorAll('[data-testid="pane-first-part"]')].map((e) => e.textContent),
      longest: Math.max(0, ...long.map((t) => t.ms)),
      long: long.map((t) => Math.round(t.ms)),
    };
  }, cards);
}

/**
 * In the page: clicks the open menu's Merge entry and waits until `cards` conflict cards are
 * drawn and the card of `file` shows, in each pane named in `marks`, every line listed there;
 * then 1.5 s more for whatever the cards set off. Also whether the first of each pane's lines
 * lies inside its pane's visible box.
 */
function mergeToRegions(page, cards, file, marks) {
  return page.evaluate(
    async ({ cards, file, marks }) => {
      const since = window.__longTasks.length;
      const t0 = performance.now();
      document.querySelector('[data-testid="ctx-merge"]').click();
      const card = () => document.querySelector(`[data-testid="conflict-card"][data-path="${CSS.escape(file)}"]`);
      const paneText = (pane) => card()?.querySelector(`[data-testid="${pane}"] [data-testid="pane-text"]`);
      const missing = () =>
        Object.entries(marks).flatMap(([pane, lines]) => lines.filter((l) => !paneText(pane)?.textContent.includes(l)).map((l) => `${pane}: ${l}`));
      const shown = () => document.querySelectorAll('[data-testid="conflict-card"]').length === cards && missing().length === 0;
      const at = await window.__until(shown, 60000);
      await new Promise((res) => setTimeout(res, 1500));
      const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
      const firstInView = Object.entries(marks).every(([pane, lines]) => {
        const box = paneText(pane)?.getBoundingClientRect();
        const piece = [...(paneText(pane)?.querySelectorAll('[data-chunk]') ?? [])].find((e) => e.textContent.includes(lines[0]));
        const r = piece?.getBoundingClientRect();
        return !!(box && r && r.top < box.bottom && r.bottom > box.top);
      });
      return {
        ms: at - t0,
        shown: shown(),
        missing: missing().slice(0, 3),
        firstInView,
        error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '',
        heads: [...(paneText('pane-ours')?.querySelectorAll('[data-testid="pane-region-head"]') ?? [])].map((e) => e.textContent),
        sides: [...document.querySelectorAll('[data-testid="pane-side"]')].map((e) => e.textContent),
        longest: Math.max(0, ...long.map((t) => t.ms)),
        long: long.map((t) => Math.round(t.ms)),
      };
    },
    { cards, file, marks },
  );
}

/**
 * In the page: scrolls the log's target pane from top to bottom in jumps of `step` px, a frame
 * after each; views whose middle shows no text, the slowest jump and the longest task.
 */
function scrollPane(page, step) {
  return page.evaluate(async (step) => {
    const pane = document.querySelector('[data-testid="pane-ours"] [data-testid="pane-text"]');
    const since = window.__longTasks.length;
    const t0 = performance.now();
    let steps = 0;
    let blank = 0;
    let slowest = 0;
    while (pane.scrollTop + pane.clientHeight < pane.scrollHeight - 1 && steps < 20000) {
      const s0 = performance.now();
      pane.scrollTop += step;
      await window.__frame();
      slowest = Math.max(slowest, performance.now() - s0);
      const box = pane.getBoundingClientRect();
      const el = document.elementFromPoint(box.left + 20, (box.top + box.bottom) / 2);
      if (!el?.closest('[data-chunk]')) {
        blank++;
      }
      steps++;
    }
    const last = [...pane.querySelectorAll('[data-chunk]')].pop()?.textContent ?? '';
    return {
      steps,
      blank,
      slowest,
      total: performance.now() - t0,
      height: pane.scrollHeight,
      endsWithLastLine: last.trimEnd().split('\n').pop() ?? '',
      longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)),
    };
  }, step);
}

/** Types the description key by key as a user would; what the field holds and the longest task. */
async function typeDescription(page, text) {
  const field = page.getByTestId('merge-message');
  await field.click();
  const since = await page.evaluate(() => window.__longTasks.length);
  const t0 = Date.now();
  await page.keyboard.type(text, { delay: 25 });
  const typedMs = Date.now() - t0;
  await sleep(300);
  const value = await field.inputValue();
  const longest = await page.evaluate((since) => Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)), since);
  return { value, kept: value === text, typedMs, longest };
}

const PANES = { base: 'pane-base', target: 'pane-ours', source: 'pane-theirs' };

async function measureProject(display, dir, p, digests) {
  // A project that is merged is measured on a copy, so every run starts from the same versions.
  const project = p.movie ? path.join(dir, `${p.name}-run`) : path.join(dir, p.name);
  if (p.movie) {
    fs.rmSync(project, { recursive: true, force: true });
    fs.cpSync(path.join(dir, p.name), project, { recursive: true });
  }
  const cards = p.movie ? 2 : 1;
  const app = await startApp(display);
  const out = [];
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    const menu = { select: 'source', menu: 'target', entry: 'ctx-merge' };
    await openComparison(page, project, menu);
    // The big project merges twice, once with each set of picks; the small ones only open.
    const picks = p.movie
      ? [
          { log: 'target', movie: 'target' },
          { log: 'base', movie: 'source' },
        ]
      : Array.from({ length: Number(process.env.BENCH_RUNS ?? 3) }, () => null);
    for (const [run, pick] of picks.entries()) {
      if (run > 0) {
        await openVersionMenu(page, menu);
      }
      const cdp = await page.context().newCDPSession(page);
      const r = { load: load(), pick };
      const { result, tasks } = await traced(cdp, () => mergeToCards(page, cards));
      await cdp.detach().catch(() => {});
      r.open = result;
      r.trace = traceText(tasks);
      r.traceLongest = tasks ? Math.max(0, ...tasks.map((t) => t.dur / 1000)) : null;
      if (!result.shown) {
        out.push(r);
        await closeMergeDialog(page);
        continue;
      }
      if (run === 0) {
        r.scrollLoad = load();
        const scrollCdp = await page.context().newCDPSession(page);
        const scrolled = await traced(scrollCdp, () => scrollPane(page, 200));
        await scrollCdp.detach().catch(() => {});
        r.scroll = scrolled.result;
        r.scrollTrace = traceText(scrolled.tasks);
      }
      r.typeLoad = load();
      r.typed = await typeDescription(page, `merge of the big files, run ${run + 1}`);
      if (!pick) {
        await closeMergeDialog(page);
        out.push(r);
        continue;
      }
      const card = (file) => page.getByTestId('conflict-card').filter({ hasText: file });
      await card('app.log').getByTestId(PANES[pick.log]).click();
      await card('movie.mp4').getByTestId(PANES[pick.movie]).click();
      r.mergeLoad = load();
      const t0 = Date.now();
      await page.getByTestId('merge-execute').click();
      await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 300000 });
      r.mergeMs = Date.now() - t0;
      const written = (file) => sha(fs.readFileSync(path.join(project, file)));
      const want = digests[p.name];
      r.bytes = {
        log: written('app.log') === want[pick.log].log,
        movie: written('movie.mp4') === want[pick.movie].movie,
      };
      out.push(r);
      await sleep(2000);
    }
  } finally {
    await app.stop();
    if (p.movie) {
      fs.rmSync(project, { recursive: true, force: true });
    }
  }
  return out;
}

/** Opens the regions project's merge dialog BENCH_RUNS times (3); each time types the description. */
async function measureRegions(display, dir, p) {
  const project = path.join(dir, p.name);
  const strip = (line) => line.trimEnd();
  const marks = {
    'pane-base': REGION_CHANGES.map((i) => strip(regionLogLine(i, ''))),
    'pane-ours': REGION_CHANGES.map((i) => strip(regionLogLine(i, 'target-side'))),
    'pane-theirs': REGION_CHANGES.map((i) => strip(regionLogLine(i, 'source-side'))),
  };
  const app = await startApp(display);
  const out = [];
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    const menu = { select: 'source', menu: 'target', entry: 'ctx-merge' };
    await openComparison(page, project, menu);
    for (let run = 0; run < Number(process.env.BENCH_RUNS ?? 3); run++) {
      if (run > 0) {
        await openVersionMenu(page, menu);
      }
      const cdp = await page.context().newCDPSession(page);
      const r = { load: load() };
      const { result, tasks } = await traced(cdp, () => mergeToRegions(page, 4, 'app.log', marks));
      await cdp.detach().catch(() => {});
      r.open = result;
      r.trace = traceText(tasks);
      r.traceLongest = tasks ? Math.max(0, ...tasks.map((t) => t.dur / 1000)) : null;
      if (result.shown) {
        r.typeLoad = load();
        const typeCdp = await page.context().newCDPSession(page);
        const typed = await traced(typeCdp, () => typeDescription(page, DESCRIPTION));
        await typeCdp.detach().catch(() => {});
        r.typed = typed.result;
        r.typeTrace = traceText(typed.tasks);
      }
      out.push(r);
      await closeMergeDialog(page);
      await sleep(2000);
    }
  } finally {
    await app.stop();
  }
  return out;
}

function printRegions(p, runs) {
  console.log(`${p.name}: a 40,000-line log changed on both lines at 10/50/90 %, a 100,000-row CSV drawn afresh, a 20 MB binary, a 200-line text`);
  for (const r of runs) {
    const o = r.open;
    console.log(
      `  Merge click to the log's three parts on both sides and the base's lines: ${o.shown ? f(o.ms) : `never (${o.error || o.missing.join('; ')})`}` +
        ` (target ${p.within} ms); first part in view ${o.firstInView ? 'yes' : 'NO'};` +
        ` longest task until 1.5 s after ${f(o.longest)} (target ${TASK_LIMIT} ms; long ${JSON.stringify(o.long)}); ${r.trace} | load ${r.load}`,
    );
    console.log(`    target pane heads: ${o.heads.join(' / ')}; binary panes: ${[...new Set(o.sides)].join(' / ')}`);
    if (r.typed) {
      const t = r.typed;
      console.log(
        `  ${DESCRIPTION.length} letters typed beside the four cards: ${t.kept ? 'every letter kept' : `LOST LETTERS ("${t.value}")`} in ${f(t.typedMs)},` +
          ` longest task ${f(t.longest)} (target ${TASK_LIMIT} ms); ${r.typeTrace} | load ${r.typeLoad}`,
      );
    }
  }
  const shown = runs.filter((r) => r.open.shown);
  if (shown.length > 1) {
    console.log(
      `  median of ${shown.length}: parts shown ${f(median(shown.map((r) => r.open.ms)))}, longest task ${f(median(shown.map((r) => r.open.longest)))},` +
        ` longest task while typing ${f(median(shown.map((r) => r.typed.longest)))}`,
    );
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[(s.length - 1) >> 1] : NaN;
};

async function measure(dir) {
  const digests = JSON.parse(fs.readFileSync(path.join(dir, 'sides.json'), 'utf8'));
  const display = await startDisplay();
  try {
    for (const p of chosen()) {
      if (p.regions) {
        printRegions(p, await measureRegions(display, dir, p));
        continue;
      }
      const runs = await measureProject(display, dir, p, digests);
      console.log(`${p.name}: ${p.lines} log lines${p.movie ? ' and a 100 MB binary' : ''}`);
      for (const r of runs) {
        const o = r.open;
        const pick = r.pick ? ` [log: ${r.pick.log}, movie: ${r.pick.movie}]` : '';
        console.log(
          `  Merge click to conflict cards: ${o.shown ? f(o.ms) : `never (${o.error || 'no cards'})`} (target ${p.within} ms);` +
            ` longest task until 1.5 s after ${f(o.longest)} (target ${TASK_LIMIT} ms; long ${JSON.stringify(o.long)}); ${r.trace}${pick} | load ${r.load}`,
        );
        if (o.notes.length) {
          console.log(`    pane notes: ${[...new Set(o.notes)].join(' / ')}`);
        }
        if (r.scroll) {
          const s = r.scroll;
          console.log(
            `  target pane scrolled end to end: ${s.steps} jumps of 200 px over ${Math.round(s.height / 1000)}k px in ${f(s.total)},` +
              ` slowest jump to its frame ${f(s.slowest)}, ${s.blank} views without text in the middle, longest task ${f(s.longest)};` +
              ` last line "${s.endsWithLastLine}"; ${r.scrollTrace} | load ${r.scrollLoad}`,
          );
        }
        if (r.typed) {
          const t = r.typed;
          console.log(
            `  description typed: ${t.kept ? 'every letter kept' : `LOST LETTERS ("${t.value}")`}, ${t.value.length} keys in ${f(t.typedMs)},` +
              ` longest task ${f(t.longest)} | load ${r.typeLoad}`,
          );
        }
        if (r.bytes) {
          console.log(
            `  merge executed in ${f(r.mergeMs)}: app.log ${r.bytes.log ? 'is' : 'IS NOT'} the ${r.pick.log}'s, movie.mp4 ${r.bytes.movie ? 'is' : 'IS NOT'} the ${r.pick.movie}'s, byte for byte | load ${r.mergeLoad}`,
          );
        }
      }
      const shown = runs.filter((r) => r.open.shown);
      if (shown.length > 1) {
        console.log(
          `  median of ${shown.length}: cards ${f(median(shown.map((r) => r.open.ms)))}, longest task ${f(median(shown.map((r) => r.open.longest)))}` +
            `${shown.every((r) => r.traceLongest !== null) ? `, longest traced task ${f(median(shown.map((r) => r.traceLongest)))}` : ''}`,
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
} else if (command && !target && fs.existsSync(path.join(path.resolve(command), 'sides.json'))) {
  await measure(path.resolve(command));
} else {
  console.error('usage: node bench/window_merge.mjs prepare DIR | node bench/window_merge.mjs DIR');
  process.exit(2);
}
