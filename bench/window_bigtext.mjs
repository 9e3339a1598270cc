// Comparing two versions of one big text in the real window (the built program, its own older
// web engine): from the Compare entry of the version menu to changed rows of the file's card on
// screen, the longest main-thread task from the click until 1.5 s after they show (long-task
// observer and a trace), the header's counts and the card's left-out note, and scrolling the
// card from end to end in both row modes (40 jumps, as dragging the scroll bar does, and 30
// turns of the mouse wheel). Then the card collapsed and clicked open again, to its changed
// characters on screen (for a one-line file, the highlighted old and new text of its changed
// part), with the longest task from the click until 1.5 s after. Prepare the files with
// bench/page/bigtext.mjs prepare-window (DIR/script: a 50 KiB one-line script changed at 60 %;
// DIR/longline: a 5 MB line changed in its middle). bench/page/bigtext.mjs measures the same in
// Debian's Chromium.
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program):
//   node bench/window_bigtext.mjs DIR...   (each DIR prepared by bench/page/bigtext.mjs prepare*)
// Compares the versions saved as "v1" and "v2". NUVEK_BUILD_DIR picks the build.
// BENCH_TRACE=1 prints what the three longest tasks did; BENCH_PROFILE=compare where the main
// thread spent its time from the click until the rows showed (see window_diff.mjs), and
// BENCH_PROFILE=scroll where it spent it while scrolling in the Annotated mode.
// Every figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { compareToRows, scrollText, scrollThrough } from './page/in_page.mjs';
import { printProfile } from './page/profile.mjs';
import { f, load, openComparison, traceText, traced } from './window_lib.mjs';

const dirs = process.argv.slice(2).map((d) => path.resolve(d));
if (dirs.length === 0 || dirs.some((d) => !fs.existsSync(path.join(d, '.lirn')))) {
  console.error('usage: node bench/window_bigtext.mjs DIR...   (each DIR holds a repository with versions v1 and v2)');
  process.exit(2);
}

async function measure(display, dir) {
  const app = await startApp(display);
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, dir);
    await page.evaluate(`(${changeHelpers.toString()})()`);
    const r = { load: load() };
    const cdp = await page.context().newCDPSession(page);
    const profiled = async (what, run) => {
      if (process.env.BENCH_PROFILE !== what) {
        return run();
      }
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
      const result = await run();
      printProfile((await cdp.send('Profiler.stop')).profile, 40);
      return result;
    };
    const { result, tasks } = await profiled('compare', () => traced(cdp, () => compareToRows(page)));
    r.compare = result;
    r.trace = traceText(tasks);
    r.changeAtCompare = await page.evaluate(() => window.__changeInView());
    r.clickLoad = load();
    const click = await traced(cdp, () => cardClickToChange(page));
    r.click = click.result;
    r.clickTrace = traceText(click.tasks);

    // Both row modes: 40 jumps from end to end (as dragging the scroll bar does) and 30 turns
    // of the mouse wheel from the top, each with the longest task of a trace.
    for (const mode of ['annotated', 'diff']) {
      if (mode === 'diff') {
        await page.getByTestId('diff-mode-diff').click();
        await sleep(500);
      }
      const m = { load: load() };
      const jumps = await profiled('scroll', () => traced(cdp, () => scrollThrough(page, 0, 40)));
      m.jumps = jumps.result;
      m.jumpsTrace = traceText(jumps.tasks);
      m.wheelLoad = load();
      const wheel = await traced(cdp, () => wheelTurns(page, 30));
      m.wheel = wheel.result;
      m.wheelTrace = traceText(wheel.tasks);
      r[mode] = m;
    }
    await cdp.detach().catch(() => {});
    r.rows = await page.evaluate(() => document.querySelectorAll('[data-row], [data-tag]').length);
    return r;
  } finally {
    await app.stop();
  }
}

/** In-page: the highlighted changes of the list that lie inside its visible box, in order (their texts). */
function changeHelpers() {
  window.__changeInView = () => {
    const list = document.querySelector('[data-testid="diff-list"]');
    const box = list.getBoundingClientRect();
    const marks = list.querySelectorAll(
      '[data-testid="changed-span"], [data-row="replace"] .line-through, [data-row="replace"] .bg-green-dim, [data-row="insert"], [data-row="delete"]',
    );
    const seen = [];
    for (const e of marks) {
      const r = e.getBoundingClientRect();
      if (r.height > 0 && r.bottom > box.top && r.top < box.bottom) {
        seen.push(e.textContent.slice(0, 40));
        if (seen.length === 2) {
          break;
        }
      }
    }
    return seen;
  };
}

/**
 * The first card collapsed, then clicked open again: to its first highlighted change inside the
 * list's visible box, then 1.5 s more; what the highlighted changes in view read, and the longest task.
 */
function cardClickToChange(page) {
  return page.evaluate(async () => {
    const list = document.querySelector('[data-testid="diff-list"]');
    list.scrollTop = 0;
    const header = document.querySelector('[data-testid="diff-card-header"]');
    if (header.getAttribute('aria-expanded') === 'true') {
      header.click();
      await window.__until(() => !document.querySelector('[data-testid="diff-card-body"]'));
    }
    await window.__frame();
    await new Promise((res) => setTimeout(res, 300));
    const since = window.__longTasks.length;
    const t0 = performance.now();
    header.click();
    const at = await window.__until(() => window.__changeInView().length > 0);
    const texts = window.__changeInView();
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return { ms: at - t0, texts, longest: Math.max(0, ...long.map((t) => t.ms)), long: long.map((t) => Math.round(t.ms)) };
  });
}

/** Turns of the mouse wheel over the list from its top, 120 px and a short pause each; how far it got and the longest task. */
async function wheelTurns(page, turns) {
  const box = await page.getByTestId('diff-list').boundingBox();
  await page.evaluate(() => {
    document.querySelector('[data-testid="diff-list"]').scrollTop = 0;
    window.__wheelSince = window.__longTasks.length;
  });
  await sleep(300);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  for (let i = 0; i < turns; i++) {
    await page.mouse.wheel(0, 120);
    await sleep(60);
  }
  await sleep(500);
  return page.evaluate(() => ({
    scrolled: document.querySelector('[data-testid="diff-list"]').scrollTop,
    rowAtMiddle: window.__rowAtMiddle(),
    longest: Math.max(0, ...window.__longTasks.slice(window.__wheelSince).map((t) => t.ms)),
  }));
}

const display = await startDisplay();
try {
  for (const dir of dirs) {
    const r = await measure(display, dir);
    const c = r.compare;
    console.log(dir);
    console.log(
      `  Compare click to changed rows on screen: ${c.shown ? f(c.ms) : 'never'} (${c.body}); header ${c.counts};` +
        ` left-out note "${c.leftOut}" | load ${r.load}`,
    );
    console.log(
      `  longest main-thread task from the click until 1.5 s after the rows show: ${f(c.longest)}` +
        ` (long tasks ${JSON.stringify(c.long)}); ${r.trace} | load ${r.load}`,
    );
    console.log(`  old and new lines on the first screen: ${c.oldAndNew}; notes of shortened lines: ${JSON.stringify(c.goesOn)}`);
    console.log(`  highlighted changes in view after Compare: ${JSON.stringify(r.changeAtCompare)}`);
    console.log(
      `  card collapsed and clicked open again, to its change on screen: ${f(r.click.ms)} ${JSON.stringify(r.click.texts)};` +
        ` longest task until 1.5 s after ${f(r.click.longest)} (long tasks ${JSON.stringify(r.click.long)}); ${r.clickTrace} | load ${r.clickLoad}`,
    );
    for (const mode of ['annotated', 'diff']) {
      const m = r[mode];
      console.log(`  ${mode}, 40 jumps end to end: ${scrollText(m.jumps)}; ${m.jumpsTrace} | load ${m.load}`);
      console.log(
        `  ${mode}, 30 wheel turns: scrolled ${Math.round(m.wheel.scrolled)} px, row at the middle ${m.wheel.rowAtMiddle},` +
          ` longest task (observer) ${f(m.wheel.longest)}; ${m.wheelTrace} | load ${m.wheelLoad}`,
      );
    }
    console.log(`  rows drawn at the end: ${r.rows}`);
  }
} finally {
  display.stop();
}
