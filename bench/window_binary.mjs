// Comparing two versions of a big binary file in the real window (the built program, its own
// older web engine): from the Compare entry of the version menu to the file card's summary of
// sizes and differing bytes on screen, the longest main-thread task from the click until 1.5 s
// after it shows (long-task observer and a trace), then collapsing the card and clicking it open
// again. The count shown is checked against `cmp -l` on the two versions' bytes.
// A project of several files (the media comparison) is measured card by card instead: from the
// Compare click to every card listed and to the first card's changed bytes on screen, then with
// all cards collapsed, each card clicked open to its changed bytes (a marked byte of its byte
// views inside the list's visible box), with the longest task from each click until 1.5 s after;
// the first difference each card names is checked against the two versions' bytes.
//   node bench/window_binary.mjs prepare DIR   DIR/movie: movie.mp4, 100 MB of random bytes,
//                                              re-drawn in part and grown by 1 MiB in "v2";
//                                              DIR/photo: photo.psd, 20 MB, changed in places;
//                                              DIR/media: a 100 MB mp4 grown by 5,000 bytes, a
//                                              20 MB psd, a 12 MB and a 3 MB png, each changed
//                                              only far past its first 4,096 bytes.
//                                              Each project keeps its "v1" bytes beside it.
//   node bench/window_binary.mjs DIR/movie DIR/photo DIR/media
// Run under the same conditions as tests/window (Xvfb, openbox, a built program; NUVEK_BUILD_DIR
// picks the build). BENCH_TRACE=1 prints what the three longest tasks did.
// Every figure is printed with the machine load: quote it beside the figure.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { sleep, startApp, startDisplay } from '../tests/window/harness.mjs';
import { startBackend } from './page/backend.mjs';
import { f, load, openComparison, traceText, traced } from './window_lib.mjs';

const MiB = 1024 * 1024;
const OLD_COPY = 'v1.bytes';

/** Bytes of a picture of the given size: a PNG signature, then random bytes. */
const png = (size) => Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), randomBytes(size - 8)]);

/** The media comparison's files: name, both versions' bytes; every change lies far past the first 4,096 bytes. */
function mediaFiles() {
  const changedAt = (older, at, length) => {
    const newer = Buffer.from(older);
    randomBytes(length).copy(newer, at);
    return newer;
  };
  const movieOld = randomBytes(100 * MiB);
  const movieNew = Buffer.concat([changedAt(movieOld, 20 * MiB, 64), randomBytes(5000)]);
  const psdOld = Buffer.concat([Buffer.from('8BPS'), randomBytes(20 * MiB - 4)]);
  const posterOld = png(12 * MiB);
  const iconOld = png(3 * MiB);
  return [
    ['clip.mp4', movieOld, movieNew],
    ['design.psd', psdOld, changedAt(psdOld, 15 * MiB + 3, 200_000)],
    ['poster.png', posterOld, changedAt(posterOld, 9 * MiB + 1000, 16)],
    ['icon.png', iconOld, changedAt(iconOld, 2 * MiB + 77, 4)],
  ];
}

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
  const media = path.join(dir, 'media');
  fs.mkdirSync(path.join(dir, 'media.v1'), { recursive: true });
  fs.mkdirSync(media, { recursive: true });
  await backend.must('lirn_init', { path: media });
  const files = mediaFiles();
  for (const [file, older] of files) {
    fs.writeFileSync(path.join(media, file), older);
    fs.writeFileSync(path.join(dir, 'media.v1', file), older);
  }
  await backend.must('lirn_save', { path: media, message: 'v1' });
  for (const [file, , newer] of files) {
    fs.writeFileSync(path.join(media, file), newer);
  }
  await backend.must('lirn_save', { path: media, message: 'v2' });
  console.log(`prepared ${media} (${files.map(([f]) => f).join(', ')})`);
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

/** The first position at which two files differ (a position on one side only counts), or null. */
function firstDifference(a, b) {
  const x = fs.readFileSync(a);
  const y = fs.readFileSync(b);
  const common = Math.min(x.length, y.length);
  for (let i = 0; i < common; i += 65536) {
    const end = Math.min(i + 65536, common);
    if (x.compare(y, i, end, i, end) !== 0) {
      for (let k = i; k < end; k++) {
        if (x[k] !== y[k]) {
          return k;
        }
      }
    }
  }
  return x.length === y.length ? null : common;
}

/** From the Compare entry to the cards listed and to the first card's changed bytes on screen, then 1.5 s more. */
function compareToCards(page, count) {
  return page.evaluate(async (count) => {
    const since = window.__longTasks.length;
    const t0 = performance.now();
    document.querySelector('[data-testid="ctx-compare"]').click();
    // The list draws only the cards near its visible part: the header's count says all are listed.
    const listed = await window.__until(
      () =>
        document.querySelector('[data-testid="diff-file-card"]') &&
        document.querySelector('[data-testid="diff-file-count"]')?.textContent.startsWith(`${count} `),
    );
    const changed = await window.__until(() => window.__markedInView());
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    return { listed: listed - t0, changed: changed - t0, longest: Math.max(0, ...long.map((t) => t.ms)), long: long.map((t) => Math.round(t.ms)) };
  }, count);
}

/** With every card collapsed: the card of `file` clicked open, to its changed bytes on screen, then 1.5 s more; collapsed again after. */
function openCard(page, file) {
  return page.evaluate(async (file) => {
    const card = () => document.querySelector(`[data-testid="diff-file-card"][data-path="${file}"]`);
    const header = card().querySelector('[data-testid="diff-card-header"]');
    header.scrollIntoView({ block: 'start' });
    await window.__frame();
    await new Promise((res) => setTimeout(res, 300));
    const since = window.__longTasks.length;
    const t0 = performance.now();
    header.click();
    const at = await window.__until(() => window.__markedInView(card()), 30000);
    const shown = !!window.__markedInView(card());
    const first = card()?.querySelector('[data-testid="binary-first-difference"]')?.textContent ?? '';
    const range = card()?.querySelector('[data-testid="hex-range"]')?.textContent ?? '';
    await new Promise((res) => setTimeout(res, 1500));
    const long = window.__longTasks.slice(since).filter((t) => t.start >= t0 - 1);
    card().querySelector('[data-testid="diff-card-header"]').click();
    await window.__until(() => !card()?.querySelector('[data-testid="diff-card-body"]'));
    return { ms: at - t0, shown, first, range, longest: Math.max(0, ...long.map((t) => t.ms)), long: long.map((t) => Math.round(t.ms)) };
  }, file);
}

/** In-page: a marked byte of a byte view (of `within`, or of any card) inside the list's visible box and its view's. */
function markedHelpers() {
  window.__markedInView = (within) => {
    const list = document.querySelector('[data-testid="diff-list"]');
    if (!list) {
      return null;
    }
    const box = list.getBoundingClientRect();
    for (const view of (within ?? list).querySelectorAll('[data-testid="binary-diff"] [data-testid="hex-view"]')) {
      const pre = view.querySelector('pre');
      const clip = pre?.getBoundingClientRect();
      for (const mark of view.querySelectorAll('pre .text-amber')) {
        const r = mark.getBoundingClientRect();
        if (r.height > 0 && r.top >= Math.max(box.top, clip.top) && r.bottom <= Math.min(box.bottom, clip.bottom)) {
          return mark;
        }
      }
    }
    return null;
  };
}

const MEDIA_WINDOW = { width: 1600, height: 1000 };

async function measureMedia(display, dir, files) {
  const app = await startApp(display);
  try {
    const { page } = app;
    page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
    // A desktop-sized window, in which an opened card's byte views are on screen under its header.
    app.xdotool('windowsize', app.windowId, String(MEDIA_WINDOW.width), String(MEDIA_WINDOW.height));
    await sleep(1000);
    await openComparison(page, dir);
    await page.evaluate(`(${markedHelpers.toString()})()`);
    const r = { load: load() };
    const cdp = await page.context().newCDPSession(page);
    const { result, tasks } = await traced(cdp, () => compareToCards(page, files.length));
    r.compare = result;
    r.trace = traceText(tasks);
    await page.getByTestId('diff-collapse-all').click();
    await sleep(1000);
    r.cards = [];
    for (const file of files) {
      const cardLoad = load();
      const opened = await traced(cdp, () => openCard(page, file));
      r.cards.push({ file, load: cardLoad, ...opened.result, trace: traceText(opened.tasks) });
    }
    await cdp.detach().catch(() => {});
    return r;
  } finally {
    await app.stop();
  }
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
    const files = fs.readdirSync(dir).filter((n) => !n.startsWith('.')).sort();
    if (files.length > 1) {
      const r = await measureMedia(display, dir, files);
      const c = r.compare;
      console.log(`${dir} (${files.join(', ')}; window ${MEDIA_WINDOW.width} × ${MEDIA_WINDOW.height})`);
      console.log(
        `  Compare click to all ${files.length} cards listed: ${f(c.listed)}; to the first card's changed bytes on screen: ${f(c.changed)};` +
          ` longest task until 1.5 s after ${f(c.longest)} (long tasks ${JSON.stringify(c.long)}); ${r.trace} | load ${r.load}`,
      );
      for (const card of r.cards) {
        const first = firstDifference(path.join(`${dir}.v1`, card.file), path.join(dir, card.file));
        const named = first === null ? '' : first.toString(16).toUpperCase().padStart(8, '0');
        console.log(
          `  ${card.file}: click to changed bytes on screen ${card.shown ? f(card.ms) : 'never'}; "${card.first}" (${card.first.endsWith(named) ? 'exact' : `WRONG, it is ${named}`}); "${card.range}";` +
            ` longest task until 1.5 s after ${f(card.longest)} (long tasks ${JSON.stringify(card.long)}); ${card.trace} | load ${card.load}`,
        );
      }
      continue;
    }
    const file = files[0];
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
