// What the real-window benchmarks share: opening a repository in the program and picking two
// versions to compare, reading the page's main-thread tasks from a trace, and the making,
// choosing and measuring of a merge benchmark's projects.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { sleep, startDisplay } from '../tests/window/harness.mjs';
import { pageHelpers } from './page/in_page.mjs';

export const load = () => os.loadavg().map((l) => l.toFixed(1)).join(' ');
export const f = (ms) => `${ms.toFixed(0)} ms`;

/** The main thread's tasks from a trace of the page: each with its length and its time on the CPU. */
export async function traced(cdp, run) {
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  let tracing = true;
  await cdp
    .send('Tracing.start', {
      traceConfig: {
        includedCategories: (process.env.BENCH_TRACE_CATEGORIES ?? 'devtools.timeline,disabled-by-default-devtools.timeline').split(','),
      },
    })
    .catch(() => (tracing = false));
  const result = await run();
  if (!tracing) {
    return { result, tasks: null };
  }
  await cdp.send('Tracing.end');
  await done;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const tasks = events.filter((e) => e.ph === 'X' && e.tid === main?.tid && e.pid === main?.pid && e.name === 'RunTask');
  if (process.env.BENCH_TRACE) {
    // What the three longest tasks hold, by event name.
    for (const task of [...tasks].sort((a, b) => b.dur - a.dur).slice(0, 3)) {
      const inside = new Map();
      for (const e of events) {
        if (e.tid === main.tid && e.ph === 'X' && e !== task && e.ts >= task.ts && e.ts + e.dur <= task.ts + task.dur) {
          inside.set(e.name, (inside.get(e.name) ?? 0) + e.dur / 1000);
        }
      }
      const top = [...inside].sort((a, b) => b[1] - a[1]).slice(0, 12);
      console.error(`  task of ${(task.dur / 1000).toFixed(0)} ms (${((task.tdur ?? 0) / 1000).toFixed(0)} ms on the CPU): ` +
        top.map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(', '));
    }
  }
  return { result, tasks };
}

/**
 * Opens the repository at `dir` in the program's page, installs the in-page helpers, selects
 * the version saved as `select` ("v1") and opens the version menu of `menu` ("v2"), so that
 * its entry `entry` (Compare) is ready to be clicked.
 */
export async function openComparison(page, dir, { select = 'v1', menu = 'v2', entry = 'ctx-compare' } = {}) {
  const notNow = page.getByTestId('tutorial-no');
  await notNow.waitFor({ timeout: 5000 }).then(() => notNow.click(), () => {});
  await page.getByTestId('start-open').click();
  await page.getByTestId('repo-path').fill(dir);
  await page.getByTestId('repo-submit').click();
  const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
  await card(menu).waitFor({ timeout: 120000 });
  await page.evaluate(`(${pageHelpers.toString()})()`);
  await sleep(3000); // the first polls and the tree's first drawing are over
  await openVersionMenu(page, { select, menu, entry });
}

/** With the repository open: selects `select` and opens the menu of `menu` up to its entry `entry`. */
export async function openVersionMenu(page, { select, menu, entry }) {
  const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
  await card(select).click({ button: 'right', force: true });
  await page.getByTestId('ctx-select').click();
  await card(menu).click({ button: 'right', force: true });
  await page.getByTestId(entry).waitFor();
}

/** The longest of a trace's tasks and those over 50 ms, as a text (length/CPU ms). */
export function traceText(tasks) {
  if (!tasks) {
    return 'no trace (the engine refused tracing)';
  }
  const longest = tasks.reduce((a, b) => (b.dur > a.dur ? b : a), { dur: 0, tdur: 0 });
  const over = tasks.filter((t) => t.dur > 50000).map((t) => `${(t.dur / 1000).toFixed(0)}/${((t.tdur ?? 0) / 1000).toFixed(0)}`);
  return `from a trace ${f(longest.dur / 1000)} (${f((longest.tdur ?? 0) / 1000)} on the CPU), tasks over 50 ms [${over.join(' ')}] (length/CPU ms)`;
}

/** Lines of each Python file of the many-file merge benchmarks. */
export const MODULE_LINES = 40;

/** The path of Python file i of a many-file merge benchmark, a hundred files a folder. */
export const moduleName = (i) => `pkg${String(Math.floor(i / 100)).padStart(3, '0')}/module_${String(i).padStart(5, '0')}.py`;

/** One side of file i: the target changes its first line and line 12, the source its first and line 30. */
export function moduleSide(i, side) {
  const out = [];
  for (let k = 1; k <= MODULE_LINES; k++) {
    if (k === 1) {
      out.push(side === 'base' ? `"""Module ${i}."""` : `"""Module ${i}, as the ${side} wrote it."""`);
    } else if (k === 12 && side === 'target') {
      out.push(`    value = compute_${i}(limit=20)  # target`);
    } else if (k === 30 && side === 'source') {
      out.push(`    return format_${i}(result, width=80)  # source`);
    } else if (k % 10 === 2) {
      out.push(`def function_${i}_${k}(argument):`);
    } else {
      out.push(`    step_${k} = argument * ${k} + ${i % 97}`);
    }
  }
  return Buffer.from(`${out.join('\n')}\n`);
}

/** The projects BENCH_ONLY names (joined by commas), or all of them. */
export const chosen = (projects) => {
  const only = process.env.BENCH_ONLY?.split(',');
  return projects.filter((p) => !only || only.includes(p.name));
};

/** The middle of `xs` (the lower middle of an even count), NaN for none. */
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[(s.length - 1) >> 1] : NaN;
};

/**
 * Saves `file` of the new project at `project` three times through `backend`: as `sides.base`,
 * then as `sides.target` and, back on the base, as `sides.source` (a null side removes the file).
 * The source's version is current.
 */
export async function saveMergeSides(backend, project, file, sides) {
  const write = (bytes) => (bytes === null ? fs.rmSync(file, { force: true }) : fs.writeFileSync(file, bytes));
  await backend.must('lirn_init', { path: project });
  fs.writeFileSync(file, sides.base);
  const base = await backend.must('lirn_save', { path: project, message: 'base' });
  write(sides.target);
  await backend.must('lirn_save', { path: project, message: 'target' });
  await backend.must('lirn_backtrack', { path: project, target: base.hash, allowDirty: false });
  write(sides.source);
  await backend.must('lirn_save', { path: project, message: 'source' });
}

/**
 * The command line of a window benchmark of projects: `prepare DIR` makes them with `prepare`,
 * `DIR` measures each of `projects` BENCH_RUNS times (3), a window a run, and prints its runs.
 */
export async function benchMain(script, { projects, prepare, measureRun, print }) {
  const [command, target] = process.argv.slice(2);
  if (command === 'prepare' && target) {
    await prepare(path.resolve(target));
  } else if (command && !target && fs.existsSync(path.resolve(command))) {
    const dir = path.resolve(command);
    const display = await startDisplay();
    try {
      for (const p of chosen(projects)) {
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
  } else {
    console.error(`usage: node bench/${script} prepare DIR | node bench/${script} DIR`);
    process.exit(2);
  }
}
