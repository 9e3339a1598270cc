// The merge dialog's bulk choice by conflict in the real window (the built program, its own
// older web engine): "Every undecided conflict: take the source" confirmed, then undone and done
// again, each timed from the click until the count of decided files and every card drawn show
// the state after it, with the longest main-thread task from the confirm to the last redo.
//
//   node bench/window_every_conflict.mjs prepare DIR   DIR/files3000: 3,000 Python files of 40
//                                                      lines, both lines changing the first
//                                                      (one conflict each) and each line one
//                                                      more line apart (a clean change each).
//                                                      DIR/log3000: a 28 MB log (300,000
//                                                      lines) both change every 100th line of:
//                                                      3,000 conflicts in one file, with a
//                                                      clean change of each line between.
//   node bench/window_every_conflict.mjs DIR           measures each project BENCH_RUNS times (3)
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program);
// NUVEK_BUILD_DIR picks the build, BENCH_ONLY (names joined by commas) which projects. Every
// figure is printed with the machine load: quote it beside the figure.
import fs from 'node:fs';
import path from 'node:path';
import { startApp } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { benchMain, chosen, f, load, median, moduleName, moduleSide, openComparison } from './window_lib.mjs';

const DONE_LIMIT = 500;
const UNDONE_LIMIT = 300;
const TASK_LIMIT = 200;

function logSide(side) {
  const out = [];
  for (let n = 0; n < 300000; n++) {
    if (n % 100 === 0 && side !== 'base') {
      out.push(`2026-12-15T12:00:00Z request ${n} answered by the ${side}`);
    } else if (n % 100 === 50 && (n / 100) % 60 === 0 && side === 'target') {
      out.push(`2026-12-15T12:00:00Z request ${n}: a note of the target`);
    } else if (n % 100 === 70 && (n / 100) % 60 === 30 && side === 'source') {
      out.push(`2026-12-15T12:00:00Z request ${n}: a note of the source`);
    } else {
      out.push(`2026-12-15T12:${String(n % 60).padStart(2, '0')}:00Z request ${n} served in ${n % 997} ms`);
    }
  }
  return Buffer.from(`${out.join('\n')}\n`);
}

const PROJECTS = [
  { name: 'files3000', files: 3000, conflicts: 3000, write: (dir, side) => {
    for (let i = 0; i < 3000; i++) {
      const file = path.join(dir, moduleName(i));
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, moduleSide(i, side));
    }
  } },
  { name: 'log3000', files: 1, conflicts: 3000, write: (dir, side) => fs.writeFileSync(path.join(dir, 'server.log'), logSide(side)) },
];

async function prepare(dir) {
  const backend = startBackend();
  try {
    for (const p of chosen(PROJECTS)) {
      const project = path.join(dir, p.name);
      fs.rmSync(project, { recursive: true, force: true });
      fs.mkdirSync(project, { recursive: true });
      await backend.must('lirn_init', { path: project });
      p.write(project, 'base');
      const base = await backend.must('lirn_save', { path: project, message: 'base' });
      p.write(project, 'target');
      await backend.must('lirn_save', { path: project, message: 'target' });
      await backend.must('lirn_backtrack', { path: project, target: base.hash, allowDirty: false });
      p.write(project, 'source');
      await backend.must('lirn_save', { path: project, message: 'source' });
      console.log(`prepared ${project}`);
    }
  } finally {
    await backend.stop();
  }
}

/**
 * In the page, the question open: confirm, undo, redo, each timed until the count and every
 * card drawn show the state after it; the longest task from the confirm on.
 */
function decideUndoRedo(page, files) {
  return page.evaluate(async (files) => {
    const since = window.__longTasks.length;
    const count = () => document.querySelector('[data-testid="merge-files-decided"]')?.textContent ?? '';
    const decided = (want) => {
      // "d of n files decided" in English, "已处理 d/n 个文件" in Chinese: the first number.
      const d = Number((count().match(/[\d,]+/)?.[0] ?? '-1').replace(/,/g, ''));
      if (d !== want) {
        return false;
      }
      const kind = want === 0 ? 'none' : 'blocks';
      return [...document.querySelectorAll('[data-testid="conflict-card"] [data-testid="conflict-decision"]')].every((c) => c.dataset.decision === kind);
    };
    const out = {};
    for (const [what, testId, want] of [
      ['done', 'merge-all-confirm', files],
      ['undone', 'merge-undo', 0],
      ['redone', 'merge-redo', files],
    ]) {
      const t0 = performance.now();
      document.querySelector(`[data-testid="${testId}"]`).click();
      const at = await window.__until(() => decided(want), 20000);
      out[what] = { ms: at - t0, shown: decided(want), count: count() };
    }
    out.undoTitle = document.querySelector('[data-testid="merge-undo"]')?.title ?? '';
    out.longest = Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms));
    return out;
  }, files);
}

async function measureRun(display, dir, p) {
  const app = await startApp(display);
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, path.join(dir, p.name), { select: 'source', menu: 'target', entry: 'ctx-merge' });
    await page.getByTestId('ctx-merge').click();
    await page.getByTestId('conflict-card').first().waitFor({ timeout: 300000 });
    await page.waitForTimeout(2000);
    const r = { load: load() };
    await page.getByTestId('merge-every-conflict-theirs').click();
    r.ask = (await page.getByTestId('merge-all-ask').textContent()).trim();
    Object.assign(r, await decideUndoRedo(page, p.files));
    r.loadAfter = load();
    return r;
  } finally {
    await app.stop();
  }
}

function print(p, runs) {
  console.log(`${p.name}: ${p.files} file(s), ${p.conflicts} conflicts`);
  const step = (s) => (s.shown ? f(s.ms) : `NEVER (${s.count})`);
  for (const r of runs) {
    console.log(
      `  "${r.ask}": done ${step(r.done)} (target ${DONE_LIMIT} ms), undone ${step(r.undone)} (target ${UNDONE_LIMIT} ms), done again ${step(r.redone)};` +
        ` longest task ${f(r.longest)} (target ${TASK_LIMIT} ms); "${r.undoTitle}" | load ${r.load} … ${r.loadAfter}`,
    );
  }
  const ok = runs.filter((r) => r.done.shown && r.undone.shown);
  if (ok.length > 1) {
    console.log(
      `  median of ${ok.length}: done ${f(median(ok.map((r) => r.done.ms)))}, undone ${f(median(ok.map((r) => r.undone.ms)))},` +
        ` done again ${f(median(ok.map((r) => r.redone.ms)))}, longest task ${f(median(ok.map((r) => r.longest)))}`,
    );
  }
}

await benchMain('window_every_conflict.mjs', { projects: PROJECTS, prepare, measureRun, print });
