// Comparing two versions that differ in thousands of files, in the real window: the program's
// own web engine is older and several times slower than Debian's Chromium, and it is what users
// have. Measures, per project, from the Compare entry of the version menu to the listed files,
// the longest task of the page's main thread meanwhile, and one click on a card to its rows.
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program):
//   node bench/window_diff.mjs DIR...      (each DIR prepared by bench/page/diff.mjs prepare-*)
// Compares the versions saved as "v1" and "v2". NUVEK_BUILD_DIR picks the build.
// BENCH_TRACE=1 prints what the three longest tasks did (BENCH_TRACE_CATEGORIES adds categories).
// BENCH_PROFILE=1 prints where the main thread spent the listing's time (a CPU profile; build
// the page with `npx vite build --minify false` before the program for readable names).
// Every figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { printProfile } from './page/profile.mjs';
import { f, load, openComparison, traceText, traced } from './window_lib.mjs';

const dirs = process.argv.slice(2).map((d) => path.resolve(d));
if (dirs.length === 0 || dirs.some((d) => !fs.existsSync(path.join(d, '.lirn')))) {
  console.error('usage: node bench/window_diff.mjs DIR...   (each DIR holds a repository with versions v1 and v2)');
  process.exit(2);
}

async function measure(display, dir) {
  const app = await startApp(display);
  try {
    const { page } = app;
    await openComparison(page, dir);

    const r = { listedLoad: load() };
    const cdp = await page.context().newCDPSession(page);
    if (process.env.BENCH_PROFILE) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    }
    const { result: listed, tasks } = await traced(cdp, () =>
      page.evaluate(async () => {
        const since = window.__longTasks.length;
        const t0 = performance.now();
        document.querySelector('[data-testid="ctx-compare"]').click();
        const at = await window.__until(() => document.querySelector('[data-testid="diff-file-card"]'));
        await window.__frame();
        const drawn = performance.now();
        // Whatever the listing set off (measurement of the cards, the first card's own file).
        await new Promise((res) => setTimeout(res, 1500));
        const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
        return {
          ms: at - t0,
          drawnMs: drawn - t0,
          cards: document.querySelectorAll('[data-testid="diff-file-card"]').length,
          count: document.querySelector('[data-testid="diff-file-count"]')?.textContent,
          longest: Math.max(0, ...long.map((t) => t.ms)),
          long: long.map((t) => Math.round(t.ms)),
          t0,
        };
      }),
    );
    r.listed = listed;
    r.trace = traceText(tasks);
    if (process.env.BENCH_PROFILE) {
      const { profile } = await cdp.send('Profiler.stop');
      printProfile(profile, 40);
    }

    // With every card collapsed: one click on a card in view, to its rows; then the same for a
    // card whose file did not come with the listing (the list is scrolled to its middle first).
    await page.getByTestId('diff-collapse-all').click();
    await sleep(500);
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
          target.querySelector(
            '[data-testid="diff-card-body"] [data-row], [data-testid="diff-card-body"] [data-tag], [data-testid="binary-diff"], [data-testid="empty-file-notice"], [data-testid="diff-card-error"]',
          ),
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
    await cdp.detach().catch(() => {});
    return r;
  } finally {
    await app.stop();
  }
}

const display = await startDisplay();
try {
  for (const dir of dirs) {
    const r = await measure(display, dir);
    const click = (c) => (c ? `${f(c.ms)} (${c.rows} rows of ${c.path}, longest task ${f(c.longest)})` : 'no such card in view');
    console.log(dir);
    console.log(
      `  Compare click to listed files: ${f(r.listed.ms)} (first frame ${f(r.listed.drawnMs)}), ${r.listed.count},` +
        ` ${r.listed.cards} cards drawn | load ${r.listedLoad}`,
    );
    console.log(
      `  longest main-thread task from the click until 1.5 s after the list is drawn: ${f(r.listed.longest)}` +
        ` (long tasks ${JSON.stringify(r.listed.long)}); ${r.trace} | load ${r.listedLoad}`,
    );
    console.log(`  click on a loaded card to its rows: ${click(r.loaded)} | load ${r.loadedLoad}`);
    console.log(`  click on an unloaded card to its rows: ${click(r.unloaded)} | load ${r.unloadedLoad}`);
  }
} finally {
  display.stop();
}
