// A crossed history's merge in the real window (the built program), with git's recursive merge
// of the same history as the oracle: the files git merges cleanly must not be conflicts in the
// dialog and must be written as git writes them; each conflict must offer its choice per
// conflict, and where the bases' own merge conflicted, no base.
//
//   node bench/window_crossed.mjs prepare DIR   DIR/nuvek: the history in a project, DIR/git:
//                                               the same history in git. Both lines change two
//                                               files apart (x1: a.txt, y1: b.txt) and one file
//                                               differently (d.txt); each merges the other's
//                                               first version, keeping its own d.txt; then each
//                                               takes back the other's first change (the target
//                                               b.txt's, the source a.txt's) and changes that
//                                               file elsewhere, and both change c.txt's line 5
//                                               differently.
//                                               Merging the source into the target has two
//                                               lowest common ancestors, x1 and y1.
//   node bench/window_crossed.mjs DIR           opens the merge dialog BENCH_RUNS times (3), the
//                                               last time resolving and merging it
//
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program and a
// built nuvek-invoke); NUVEK_BUILD_DIR picks the build. Figures are printed with the load.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { mergeWithPicks } from '../tests/e2e/lib/mergeOracle.js';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { f, load, openComparison, openVersionMenu } from './window_lib.mjs';
import { closeMergeDialog } from '../tests/e2e/lib/mergeProject.js';

const FILES = ['a.txt', 'b.txt', 'c.txt', 'd.txt'];
const base = (name) => Array.from({ length: 100 }, (_, k) => `${name} line ${k + 1}`);
/** Every file of one version: the base's lines with `changes` ({file: {line: text}}) in place. */
function version(changes) {
  return Object.fromEntries(
    FILES.map((name) => {
      const lines = base(name);
      for (const [k, text] of Object.entries(changes[name] ?? {})) {
        lines[Number(k) - 1] = text;
      }
      return [name, Buffer.from(lines.map((l) => `${l}\n`).join(''))];
    }),
  );
}

const X1 = { 'a.txt': { 10: 'x1 changed a 10' }, 'd.txt': { 20: 'x1 wrote d 20' } };
const Y1 = { 'b.txt': { 10: 'y1 changed b 10' }, 'd.txt': { 20: 'y1 wrote d 20' } };
// Each line's merge of the other's first version keeps its own d.txt.
const X2 = { 'a.txt': X1['a.txt'], 'b.txt': Y1['b.txt'], 'd.txt': X1['d.txt'] };
const Y2 = { 'a.txt': X1['a.txt'], 'b.txt': Y1['b.txt'], 'd.txt': Y1['d.txt'] };
// Then each line takes back the other's first change and changes the file elsewhere: against
// either first version alone the outcome differs, against their merge it is clean.
const X3 = { ...X2, 'a.txt': { ...X2['a.txt'], 50: 'x3 changed a 50' }, 'b.txt': {}, 'c.txt': { 5: 'x3 changed c 5' } };
const Y3 = { ...Y2, 'a.txt': { 80: 'y3 changed a 80' }, 'b.txt': { ...Y2['b.txt'], 90: 'y3 changed b 90' }, 'c.txt': { 5: 'y3 changed c 5' } };
const MESSAGES = { x3: 'x3 target', y3: 'y3 source' };

const write = (dir, changes) => {
  for (const [name, bytes] of Object.entries(version(changes))) {
    fs.writeFileSync(path.join(dir, name), bytes);
  }
};

async function prepareProject(dir) {
  const backend = startBackend();
  const p = path.join(dir, 'nuvek');
  fs.rmSync(p, { recursive: true, force: true });
  fs.mkdirSync(p, { recursive: true });
  const must = (cmd, args) => backend.must(cmd, { path: p, ...args });
  await must('lirn_init', {});
  write(p, {});
  const b = await must('lirn_save', { message: 'base' });
  write(p, X1);
  const x1 = await must('lirn_save', { message: 'x1' });
  await must('lirn_backtrack', { target: b.hash, allowDirty: false });
  write(p, Y1);
  const y1 = await must('lirn_save', { message: 'y1' });
  const keepTarget = [{ path: 'd.txt', choice: 'ours', content: null, contentBase64: null }];
  await must('lirn_merge', { source: y1.hash, target: x1.hash, resolutions: keepTarget, message: 'x2 merges y1' });
  write(p, X3);
  await must('lirn_save', { message: MESSAGES.x3 });
  await must('lirn_merge', { source: x1.hash, target: y1.hash, resolutions: keepTarget, message: 'y2 merges x1' });
  write(p, Y3);
  await must('lirn_save', { message: MESSAGES.y3 });
  await backend.stop();
}

function prepareGit(dir) {
  const g = path.join(dir, 'git');
  fs.rmSync(g, { recursive: true, force: true });
  fs.mkdirSync(g, { recursive: true });
  const git = (...args) => execFileSync('git', ['-c', 'user.name=b', '-c', 'user.email=b@b', ...args], { cwd: g, stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim();
  const commit = (changes, message) => {
    write(g, changes);
    git('add', '-A');
    git('commit', '-q', '-m', message);
    return git('rev-parse', 'HEAD');
  };
  const mergeKeepingOurs = (other, message) => {
    try {
      git('merge', '-q', '--no-ff', '--no-commit', '-s', 'recursive', '-X', 'no-renames', other);
    } catch {
      // d.txt conflicts: each line keeps its own.
    }
    git('checkout', '--ours', 'd.txt');
    git('add', '-A');
    git('commit', '-q', '-m', message);
  };
  git('init', '-q', '-b', 'x');
  commit({}, 'base');
  const x1 = commit(X1, 'x1');
  git('checkout', '-q', '-b', 'y', 'HEAD~1');
  const y1 = commit(Y1, 'y1');
  git('checkout', '-q', 'x');
  mergeKeepingOurs(y1, 'x2 merges y1');
  commit(X3, MESSAGES.x3);
  git('checkout', '-q', 'y');
  mergeKeepingOurs(x1, 'y2 merges x1');
  commit(Y3, MESSAGES.y3);
  git('checkout', '-q', 'x');
}

/** git's recursive merge of the source into the target: conflicted files, and every file's text after it. */
function gitMerge(dir) {
  const g = path.join(dir, 'git-run');
  fs.rmSync(g, { recursive: true, force: true });
  fs.cpSync(path.join(dir, 'git'), g, { recursive: true });
  const git = (...args) => execFileSync('git', ['-c', 'user.name=b', '-c', 'user.email=b@b', ...args], { cwd: g, stdio: ['ignore', 'pipe', 'pipe'] }).toString().trim();
  const bases = git('merge-base', '--all', 'x', 'y').split('\n');
  try {
    git('-c', 'merge.conflictStyle=diff3', 'merge', '--no-commit', '--no-ff', '-s', 'recursive', '-X', 'diff-algorithm=histogram', '-X', 'no-renames', 'y');
  } catch {
    // Conflicts stop it; the index says which.
  }
  const conflicted = git('diff', '--name-only', '--diff-filter=U').split('\n').filter(Boolean).sort();
  const files = Object.fromEntries(FILES.map((name) => [name, fs.readFileSync(path.join(g, name))]));
  fs.rmSync(g, { recursive: true, force: true });
  return { bases, conflicted, files };
}

/** In the page: the Merge click until the dialog shows its summary; what it lists. */
function readDialog(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-merge"]').click();
    const at = await window.__until(() => !!document.querySelector('[data-testid="merge-summary"]') || !!document.querySelector('[data-testid="merge-error"]'), 60000);
    await window.__frame();
    const cards = [...document.querySelectorAll('[data-testid="conflict-card"]')];
    return {
      ms: at - t0,
      error: document.querySelector('[data-testid="merge-error"]')?.textContent ?? '',
      summary: document.querySelector('[data-testid="merge-summary"]')?.textContent ?? '',
      conflicts: cards.map((c) => ({
        path: c.dataset.path,
        byConflict: !!c.querySelector('[data-testid="conflict-by-block"]'),
        baseConflicted: !!c.querySelector('[data-testid="conflict-base-conflicted"]'),
      })),
    };
  });
}

async function measure(dir) {
  const oracle = gitMerge(dir);
  const project = path.join(dir, 'nuvek-run');
  fs.rmSync(project, { recursive: true, force: true });
  fs.cpSync(path.join(dir, 'nuvek'), project, { recursive: true });
  const display = await startDisplay();
  const app = await startApp(display);
  const menu = { select: MESSAGES.y3, menu: MESSAGES.x3, entry: 'ctx-merge' };
  console.log(`git: ${oracle.bases.length} merge bases; conflicts in ${oracle.conflicted.join(', ') || 'none'}`);
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, project, menu);
    const runs = Number(process.env.BENCH_RUNS ?? 3);
    for (let run = 1; run <= runs; run++) {
      if (run > 1) {
        await openVersionMenu(page, menu);
      }
      const l = load();
      const d = await readDialog(page);
      const paths = d.conflicts.map((c) => c.path).sort();
      const same = JSON.stringify(paths) === JSON.stringify(oracle.conflicted);
      console.log(
        `  run ${run}: dialog in ${f(d.ms)}: "${d.summary}"${d.error ? ` ERROR ${d.error}` : ''}; conflicts ${paths.join(', ') || 'none'}` +
          ` (${same ? 'as' : 'NOT as'} git's); the choice per conflict on ${d.conflicts.filter((c) => c.byConflict).map((c) => c.path).join(', ') || 'none'};` +
          ` base that holds conflicts on ${d.conflicts.filter((c) => c.baseConflicted).map((c) => c.path).join(', ') || 'none'} | load ${l}`,
      );
      if (run < runs) {
        await closeMergeDialog(page);
        await sleep(1000);
        continue;
      }
      // The last run decides: every conflict block of c.txt from the source, d.txt the target's
      // whole; where the base holds conflicts there must be no base to pick.
      const card = (name) => page.locator(`[data-testid="conflict-card"][data-path="${name}"]`);
      const picks = {};
      for (const c of d.conflicts) {
        if (c.byConflict && !c.baseConflicted) {
          await card(c.path).getByTestId('conflict-by-block').click();
          await card(c.path).getByTestId('blocks-all-theirs').click();
          const n = Number((await card(c.path).getByTestId('blocks-decided').textContent()).match(/(\d+)\D+(\d+)/)[2]);
          picks[c.path] = Array(n).fill('theirs');
        } else {
          if (c.baseConflicted) {
            await card(c.path).getByTestId('conflict-by-block').click();
            const basePicks = await card(c.path).getByTestId('block-pick-base').count();
            console.log(`    ${c.path}: ${basePicks === 0 ? 'no' : `${basePicks}`} Base button(s) by conflict`);
            await card(c.path).getByTestId('conflict-select').click();
            await card(c.path).getByTestId('pane-base').click();
            console.log(`    ${c.path}: the base pane ${(await card(c.path).getByTestId('pane-base').getAttribute('data-selected')) === 'true' ? 'IS' : 'is not'} picked by a click`);
          }
          await card(c.path).getByTestId('pane-ours').click();
          picks[c.path] = 'target';
        }
      }
      await page.getByTestId('merge-message').fill('crossed');
      await page.getByTestId('merge-execute').click();
      await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 60000 });
      const written = Object.fromEntries(FILES.map((name) => [name, fs.readFileSync(path.join(project, name))]));
      const target = version(X3);
      const source = version(Y3);
      for (const name of FILES) {
        let want;
        let how;
        if (!oracle.conflicted.includes(name)) {
          want = oracle.files[name];
          how = "git's clean merge";
        } else if (picks[name] === 'target') {
          want = target[name];
          how = "the target's";
        } else {
          // The bases agree on this file, so git's made base holds their text.
          want = mergeWithPicks(version({})[name], target[name], source[name], picks[name] ?? []).bytes;
          how = "git's diff3 text with the source's pick in each conflict";
        }
        console.log(`    ${name}: ${written[name].equals(want) ? 'is' : 'IS NOT'} ${how}, byte for byte`);
      }
    }
  } finally {
    await app.stop();
    display.stop();
    fs.rmSync(project, { recursive: true, force: true });
  }
}

const [command, target] = process.argv.slice(2);
if (command === 'prepare' && target) {
  fs.mkdirSync(path.resolve(target), { recursive: true });
  await prepareProject(path.resolve(target));
  prepareGit(path.resolve(target));
  console.log(`prepared ${path.resolve(target)}`);
} else if (command && !target && fs.existsSync(path.join(path.resolve(command), 'nuvek'))) {
  await measure(path.resolve(command));
} else {
  console.error('usage: node bench/window_crossed.mjs prepare DIR | node bench/window_crossed.mjs DIR');
  process.exit(2);
}
