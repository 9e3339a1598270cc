// Comparing two versions that differ in thousands of files: the built page in Debian's
// Chromium against the real backend (nuvek-invoke), from the Compare entry of the version
// menu to the listed files, the longest task of the page's main thread meanwhile, one click on
// a card to its rows, and the peak memory of the engine and of the page.
//
//   node diff.mjs prepare-text DIR [FILES] [KIB]   a project of FILES text files of about KIB KiB,
//                                                   saved twice with every file changed
//   node diff.mjs prepare-copy SRC DIR [CHANGED]   a copy of SRC saved, CHANGED of its files
//                                                   changed, saved again
//   node diff.mjs measure DIR...                   compares the last two versions of each DIR
//
// The page reaches the backend over loopback HTTP: each reply crosses as its JSON text and is
// decoded once by the page, as with the program's own host. (The browser tests' harness hands
// replies through the DevTools protocol, which costs the page seconds for a reply of megabytes.)
import { appendFileSync, cpSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../../tests/e2e/lib/chromium.js';
import { serveDist } from '../../tests/e2e/lib/server.js';
import { DIST, INVOKE, pageAnswerer, pageScript, startBackend } from './backend.mjs';
import { pageHelpers } from './in_page.mjs';
import { printProfile } from './profile.mjs';


const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

/** Peak resident memory of a process (and, for prlimit, of the program it became), in KiB. */
function peakKib(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

/** The renderer processes of the browsers this program started: the one that holds the page is the largest. */
function rendererPeakKib(browserPid) {
  let best = 0;
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) {
      continue;
    }
    try {
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (cmd.includes('--type=renderer') && isDescendant(Number(entry), browserPid)) {
        best = Math.max(best, peakKib(entry));
      }
    } catch {
      // gone meanwhile
    }
  }
  return best;
}

function isDescendant(pid, ancestor) {
  for (let p = pid; p > 1; ) {
    if (p === ancestor) {
      return true;
    }
    const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
    p = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  }
  return false;
}

async function saveVersion(backend, dir, message) {
  const t0 = Date.now();
  await backend.must('lirn_save', { path: dir, message });
  console.log(`  saved ${message} in ${((Date.now() - t0) / 1000).toFixed(1)} s | load ${load()}`);
}

// Lines of about 50 characters; version 2 changes every 20th line of every file.
function textFile(i, lines, version) {
  const out = [];
  for (let k = 0; k < lines; k++) {
    const changed = version === 2 && k % 20 === 7;
    out.push(`${changed ? 'CHANGED' : 'line'} ${k} of file ${i}: the quick brown fox jumps`);
  }
  return `${out.join('\n')}\n`;
}

async function prepareText(dir, files, kib) {
  const lines = Math.round((kib * 1024) / 50);
  const backend = startBackend();
  mkdirSync(dir, { recursive: true });
  await backend.must('lirn_init', { path: dir });
  for (const version of [1, 2]) {
    for (let i = 0; i < files; i++) {
      const sub = join(dir, `part${String(Math.floor(i / 100)).padStart(3, '0')}`);
      mkdirSync(sub, { recursive: true });
      writeFileSync(join(sub, `file${String(i).padStart(5, '0')}.txt`), textFile(i, lines, version));
    }
    await saveVersion(backend, dir, `v${version}`);
  }
  await backend.stop();
}

function listFiles(dir, out = []) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.name === '.lirn') {
      continue;
    }
    const p = join(dir, e.name);
    if (e.isDirectory()) {
      listFiles(p, out);
    } else if (e.isFile()) {
      out.push(p);
    }
  }
  return out;
}

async function prepareCopy(src, dir, changed) {
  cpSync(src, dir, { recursive: true, verbatimSymlinks: true });
  const backend = startBackend();
  await backend.must('lirn_init', { path: dir });
  await saveVersion(backend, dir, 'v1');
  // Every n-th file in path order, so that the changed files spread over the whole tree.
  const all = listFiles(dir).sort((a, b) => (relative(dir, a) < relative(dir, b) ? -1 : 1));
  const step = Math.max(1, Math.floor(all.length / changed));
  let n = 0;
  for (let i = 0; i < all.length && n < changed; i += step, n++) {
    appendFileSync(all[i], '\nchanged for the comparison benchmark\n');
  }
  await saveVersion(backend, dir, 'v2');
  await backend.stop();
}

// The backend of the project being measured, and the lirn_diff replies it gave.
let backend = null;
let replyMs = [];

const answerPage = pageAnswerer(() => ({ backend, replies: replyMs }));

async function measure(browser, url, dir) {
  backend = startBackend();
  replyMs = [];
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({
    content: pageScript(pageHelpers),
  });
  const page = await context.newPage();
  page.on('crash', () => console.error('  the page crashed'));
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(url);
  await page.getByTestId('start-open').click();
  await page.getByTestId('repo-path').fill(dir);
  await page.getByTestId('repo-path').press('Enter');
  const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
  await card('v2').waitFor({ timeout: 60000 });
  await card('v1').click({ button: 'right', force: true });
  await page.getByTestId('ctx-select').click();
  await card('v2').click({ button: 'right', force: true });
  await page.getByTestId('ctx-compare').waitFor();
  const r = {};

  r.listedLoad = load();
  // BENCH_PROFILE=1 prints where the page's main thread spends the time of the listing.
  const cdp = process.env.BENCH_PROFILE ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
  }
  // The main thread's tasks come from a trace, which tells each task's time on the CPU
  // besides its length: on a busy machine a task also lasts while its thread waits for a CPU.
  // BENCH_TRACE=1 prints what the longest tasks did (BENCH_TRACE_CATEGORIES adds categories).
  const categories = process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,disabled-by-default-devtools.timeline';
  await browser.startTracing(page, { categories: categories.split(',') });
  const listed = await page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-compare"]').click();
    const at = await window.__until(() => document.querySelector('[data-testid="diff-file-card"]'));
    console.timeStamp('listed');
    await window.__frame();
    const drawn = performance.now();
    // Whatever the listing set off (measurement of the cards, the first card's own file).
    await new Promise((res) => setTimeout(res, 1500));
    return {
      ms: at - t0,
      drawnMs: drawn - t0,
      cards: document.querySelectorAll('[data-testid="diff-file-card"]').length,
      count: document.querySelector('[data-testid="diff-file-count"]')?.textContent,
      partial: document.querySelector('[data-testid="diff-totals-partial"]')?.textContent ?? 'all files counted',
    };
  });
  Object.assign(r, { listed });
  const events = JSON.parse((await browser.stopTracing()).toString('utf8')).traceEvents;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const handed = events.find((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'handed over: lirn_diff');
  const mainTasks = events.filter((e) => e.ph === 'X' && e.tid === main?.tid && e.pid === main?.pid && e.name === 'RunTask');
  const longestOf = (tasks) => tasks.reduce((a, b) => (b.dur > a.dur ? b : a), { dur: 0, tdur: 0 });
  const listedMark = events.find((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'listed');
  r.afterHandover = handed && listedMark ? (listedMark.ts - handed.ts) / 1000 : NaN;
  r.pageTask = longestOf(mainTasks.filter((e) => handed && e.ts + e.dur >= handed.ts));
  r.transportTask = longestOf(mainTasks.filter((e) => !handed || e.ts + e.dur < handed.ts));
  if (process.env.BENCH_TRACE) {
    const longest = events
      .filter((e) => e.ph === 'X' && e.tid === main?.tid && e.dur > 20000)
      .sort((a, b) => b.dur - a.dur)
      .slice(0, 30)
      .map((e) => `    ${(e.dur / 1000).toFixed(0)} ms ${e.name} ${JSON.stringify(e.args?.data ?? {}).slice(0, 120)}`);
    console.error(longest.join('\n'));
    // What the three longest tasks hold, by event name.
    const tasks = events.filter((e) => e.ph === 'X' && e.tid === main?.tid && e.name === 'RunTask').sort((a, b) => b.dur - a.dur).slice(0, 3);
    for (const task of tasks) {
      const inside = new Map();
      for (const e of events) {
        if (e.tid === main?.tid && e.ph === 'X' && e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur) {
          inside.set(e.name, (inside.get(e.name) ?? 0) + e.dur / 1000);
        }
      }
      console.error(`  task of ${(task.dur / 1000).toFixed(0)} ms (${((task.tdur ?? 0) / 1000).toFixed(0)} ms on the CPU): ` + [...inside].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(', '));
    }
  }
  if (cdp) {
    const { profile: p } = await cdp.send('Profiler.stop');
    printProfile(p);
  }

  // With every card collapsed: one click on a card in view, to its rows; then the same for a
  // card whose file did not come with the listing (the list is scrolled to its middle first).
  await page.getByTestId('diff-collapse-all').click();
  const clickToRows = (which) =>
    page.evaluate(async (which) => {
      const list = document.querySelector('[data-testid="diff-list"]');
      if (which === 'unloaded') {
        list.scrollTop = list.scrollHeight / 2;
        await window.__frame();
        await window.__frame();
      }
      const cards = [...document.querySelectorAll('[data-testid="diff-file-card"]')];
      const viewTop = list.getBoundingClientRect().top;
      const target = cards.find((c) => {
        const top = c.getBoundingClientRect().top;
        const closed = c.querySelector('[data-testid="diff-card-header"]').getAttribute('aria-expanded') === 'false';
        const unloaded = !!c.querySelector('[data-testid="diff-card-not-loaded"]');
        return top >= viewTop && closed && (which === 'unloaded') === unloaded;
      });
      if (!target) {
        return null;
      }
      const t0 = performance.now();
      const since = window.__longTasks.length;
      target.querySelector('[data-testid="diff-card-header"]').click();
      const at = await window.__until(() =>
        target.querySelector('[data-testid="diff-card-body"] [data-row], [data-testid="diff-card-body"] [data-tag], [data-testid="binary-diff"], [data-testid="empty-file-notice"], [data-testid="diff-card-error"]'),
      );
      await window.__frame();
      return {
        ms: at - t0,
        path: target.dataset.path,
        rows: target.querySelectorAll('[data-row], [data-tag]').length,
        longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)),
      };
    }, which);
  r.loadedLoad = load();
  r.loaded = await clickToRows('loaded');
  r.unloadedLoad = load();
  r.unloaded = await clickToRows('unloaded');
  await new Promise((res) => setTimeout(res, 500));
  r.enginePeak = peakKib(backend.pid());
  r.pagePeak = rendererPeakKib(process.pid);
  r.heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  r.replies = replyMs;
  await context.close();
  await backend.stop();
  return r;
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === 'prepare-text') {
  const [dir, files = '4000', kib = '50'] = rest;
  await prepareText(resolve(dir), Number(files), Number(kib));
} else if (mode === 'prepare-copy') {
  const [src, dir, changed = '5000'] = rest;
  await prepareCopy(resolve(src), resolve(dir), Number(changed));
} else if (mode === 'measure' && rest.length > 0) {
  if (!existsSync(join(DIST, 'index.html')) || !existsSync(INVOKE)) {
    console.error(`build the page (${DIST}) and nuvek-invoke (${INVOKE}) first`);
    process.exit(1);
  }
  const server = await serveDist(DIST, { post: answerPage });
  const browser = await chromium.launch(CHROMIUM);
  try {
    for (const dir of rest.map((d) => resolve(d))) {
      const r = await measure(browser, server.url, dir);
      const listing = r.replies.find((x) => !x.args.paths);
      const f = (ms) => `${ms.toFixed(0)} ms`;
      const task = (t) => `${f(t.dur / 1000)} (${f((t.tdur ?? 0) / 1000)} on the CPU)`;
      const click = (c) => (c ? `${f(c.ms)} (${c.rows} rows of ${c.path}, longest task ${f(c.longest)})` : 'no such card in view');
      console.log(`${dir}`);
      console.log(`  listing: ${r.listed.count}, ${r.listed.partial}; engine replied in ${f(listing?.ms ?? 0)} with ${mib((listing?.bytes ?? 0) / 1024)}`);
      console.log(
        `  Compare click to listed files: ${f(r.listed.ms)} (first frame ${f(r.listed.drawnMs)}), of which ${f(r.afterHandover)} after the` +
          ` transport handed the listing over; ${r.listed.cards} cards drawn | load ${r.listedLoad}`,
      );
      console.log(
        `  longest main-thread task of the page once the reply is handed over: ${task(r.pageTask)};` +
          ` the test transport's own, before: ${task(r.transportTask)} | load ${r.listedLoad}`,
      );
      console.log(`  click on a loaded card to its rows: ${click(r.loaded)} | load ${r.loadedLoad}`);
      console.log(`  click on an unloaded card to its rows: ${click(r.unloaded)} | load ${r.unloadedLoad}`);
      console.log(`  peak memory: engine ${mib(r.enginePeak)}, page renderer ${mib(r.pagePeak)} (JS heap now ${mib(r.heap / 1024)}) | load ${load()}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
} else {
  console.error('usage: node diff.mjs prepare-text DIR [FILES] [KIB] | prepare-copy SRC DIR [CHANGED] | measure DIR...');
  process.exit(2);
}
