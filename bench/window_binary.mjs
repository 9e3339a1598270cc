// Comparing two versions of a big binary file in the real window (the built program, its own
// older web engine): from the Compare entry of the version menu to the file card's summary of
// sizes and differing bytes on screen, the longest main-thread task from the click until 1.5 s
// after it shows (long-task observer and a trace), then collapsing the card and clicking it open
// again. The count shown is checked against `cmp -l` on the two versions' bytes.
//   node bench/window_binary.mjs prepare DIR   DIR/movie: movie.mp4, 100 MB of random bytes,
//                                              re-drawn in part and grown by 1 MiB in "v2";
//                                              DIR/photo: photo.psd, 20 MB, changed in places.
//                                              Each project keeps its "v1" bytes beside it.
//   node bench/window_binary.mjs DIR/movie DIR/photo
// Run under the same conditions as tests/window (Xvfb, openbox, a built program; NUVEK_BUILD_DIR
// picks the build). BENCH_TRACE=1 prints what the three longest tasks did.
// Every figure is printed with the machine load: quote it beside the figure.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { startApp, startDisplay } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { f, load, openComparison, traceText, traced } from './window_lib.mjs';

const MiB = 1024 * 1024;
const OLD_COPY = 'v1.bytes';

/** Each project: its file's name and both versions' bytes. */
function projects() {
  const movieOld = randomBytes(100 * MiB);
  const movieNew = Buffer.concat([movieOld, randomBytes(MiB)]);
  randomBytes(3 * MiB).copy(movieNew, 40 * MiB);
  for (let at = 7; at < movieNew.length; at += 65_537) {
    movieNew[at] ^= 0xa5;
  }
  const photoOld = Buffer.concat([Buffer.from('8BPS'), randomBytes(20 * MiB - 4)]);
  const photoNew = Buffer.from(photoOld);
  randomBytes(200_000).copy(photoNew, 5 * MiB);
  for (const at of [10, 11, 12, 1000, 4095, 4096, 20 * MiB - 1]) {
    photoNew[at] ^= 0xff;
  }
  return [
    ['movie', 'movie.mp4', movieOld, movieNew],
    ['photo', 'photo.psd', photoOld, photoNew],
  ];
}

async function prepare(dir) {
  const backend = startBackend();
  for (const [name, file, older, newer] of projects()) {
    const project = path.join(dir, name);
    fs.mkdirSync(project, { recursive: true });
    await backend.must('lirn_init', { path: project });
    fs.writeFileSync(path.join(project, file), older);
    await backend.must('lirn_save', { path: project, message: 'v1' });
    fs.writeFileSync(path.join(project, file), newer);
    await backend.must('lirn_save', { path: project, message: 'v2' });
    // Kept beside the project, outside it, for the independent count.
    fs.writeFileSync(path.join(dir, `${name}.${OLD_COPY}`), older);
    console.log(`prepared ${project} (${file})`);
  }
  await backend.stop();
}

/** Differing positions over the longer file, by `cmp -l` (one line per differing common byte). */
async function cmpCount(a, b) {
  const child = spawn('cmp', ['-l', a, b], { stdio: ['ignore', 'pipe', 'ignore'] });
  let lines = 0;
  child.stdout.on('data', (d) => {
    for (let i = 0; i < d.length; i++) {
      if (d[i] === 10) {
        lines++;
      }
    }
  });
  await new Promise((resolve) => child.on('exit', resolve));
  return lines + Math.abs(fs.statSync(a).size - fs.statSync(b).size);
}

/** From the Compare entry to the card's summary, then 1.5 s more; the summary's cells. */
function compareToSummary(page) {
  return page.evaluate(async () => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-compare"]').click();
    const at = await window.__until(() => document.querySelector('[data-testid="binary-diff"]'));
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    const cells = [...(document.querySelector('[data-testid="binary-diff"] > div')?.children ?? [])].map((c) => c.lastChild?.textContent);
    return { ms: at - t0, cells, longest: Math.max(0, ...long.map((t) => t.ms)), long: long.map((t) => Math.round(t.ms)) };
  });
}

/** Collapses the card, then clicks it open again: to its summary on screen. */
function reopenCard(page) {
  return page.evaluate(async () => {
    const header = document.querySelector('[data-testid="diff-card-header"]');
    header.click();
    await window.__until(() => !document.querySelector('[data-testid="binary-diff"]'));
    await window.__frame();
    const since = window.__longTasks.length;
    const t0 = performance.now();
    header.click();
    const at = await window.__until(() => document.querySelector('[data-testid="binary-diff"]'));
    await window.__frame();
    await new Promise((res) => setTimeout(res, 500));
    return { ms: at - t0, longest: Math.max(0, ...window.__longTasks.slice(since).map((t) => t.ms)) };
  });
}

async function measure(display, dir) {
  const app = await startApp(display);
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    await openComparison(page, dir);
    const r = { load: load() };
    const cdp = await page.context().newCDPSession(page);
    const { result, tasks } = await traced(cdp, () => compareToSummary(page));
    await cdp.detach().catch(() => {});
    r.compare = result;
    r.trace = traceText(tasks);
    r.reopenLoad = load();
    r.reopen = await reopenCard(page);
    return r;
  } finally {
    await app.stop();
  }
}

const args = process.argv.slice(2);
if (args[0] === 'prepare' && args.length === 2) {
  await prepare(path.resolve(args[1]));
  process.exit(0);
}
const dirs = args.map((d) => path.resolve(d));
if (dirs.length === 0 || dirs.some((d) => !fs.existsSync(path.join(d, '.lirn')))) {
  console.error('usage: node bench/window_binary.mjs prepare DIR | node bench/window_binary.mjs DIR...');
  process.exit(2);
}

const display = await startDisplay();
try {
  for (const dir of dirs) {
    const file = fs.readdirSync(dir).find((n) => !n.startsWith('.'));
    const r = await measure(display, dir);
    const expected = await cmpCount(path.join(path.dirname(dir), `${path.basename(dir)}.${OLD_COPY}`), path.join(dir, file));
    const shown = Number(/^(\d+)/.exec(r.compare.cells[2] ?? '')?.[1]);
    const c = r.compare;
    console.log(`${dir} (${file})`);
    console.log(`  Compare click to the card's summary: ${f(c.ms)}; summary ${JSON.stringify(c.cells)} | load ${r.load}`);
    console.log(`  differing bytes shown ${shown}, by cmp -l ${expected}: ${shown === expected ? 'exact' : 'WRONG'}`);
    console.log(
      `  longest main-thread task from the click until 1.5 s after the summary shows: ${f(c.longest)}` +
        ` (long tasks ${JSON.stringify(c.long)}); ${r.trace} | load ${r.load}`,
    );
    console.log(`  card collapsed and clicked open again, to its summary: ${f(r.reopen.ms)}, longest task ${f(r.reopen.longest)} | load ${r.reopenLoad}`);
  }
} finally {
  display.stop();
}
