// Comparing two versions of one big text: the built page in Debian's Chromium against the real
// backend (nuvek-invoke), from the Compare entry of the version menu to changed rows on screen,
// the longest task of the page's main thread meanwhile, and scrolling the file's card from end
// to end in both row modes (40 jumps each, as dragging the scroll bar does).
//
//   node bigtext.mjs prepare DIR        DIR/log: a log of 1.1 M lines (about 45 MB), one line
//                                       inserted near the top and 10 changed further down;
//                                       DIR/all: 380,000 lines, every one changed
//   node bigtext.mjs prepare-window DIR DIR/reindent: a Python file of 220,000 lines, all
//                                       re-indented from spaces to tabs; DIR/longline: one line
//                                       of 5 MB with ten characters changed; DIR/script: a
//                                       minified script of one 50 KiB line, ten characters
//                                       changed at 60 % of it
//   node bigtext.mjs prepare-pair OLD NEW DIR   DIR: a project whose data.log is OLD in "v1", NEW in "v2"
//   node bigtext.mjs measure DIR...     compares "v1" with "v2" in each project
//
// The page reaches the backend over loopback HTTP, each reply crossing as its JSON text, as in
// diff.mjs. Every figure is printed with the machine load.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../../tests/e2e/lib/chromium.js';
import { serveDist } from '../../tests/e2e/lib/server.js';
import { DIST, INVOKE, pageAnswerer, pageScript, startBackend } from './backend.mjs';
import { compareToRows, pageHelpers, scrollText, scrollThrough } from './in_page.mjs';


const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');
const ms = (v) => `${Math.round(v)} ms`;

const logLine = (n, word = 'alpha') => `${String(n).padStart(8, '0')} ${word} tau mu pi rho xi\n`;

function logText(version) {
  const out = [];
  for (let n = 1; n <= 1_100_000; n++) {
    out.push(version === 2 && n % 100_000 === 0 && n <= 1_000_000 ? logLine(n, 'CHANGED') : logLine(n));
    if (version === 2 && n === 10) {
      out.push('inserted near the top\n');
    }
  }
  return out.join('');
}

const allText = (word) => Array.from({ length: 380_000 }, (_, i) => logLine(i + 1, word)).join('');

/** A Python class of 220,000 lines, every one indented: by four spaces a level, or by tabs. */
function pythonText(tabs) {
  const indent = (level) => (tabs ? '\t'.repeat(level) : '    '.repeat(level));
  const out = [];
  for (let n = 0; out.length < 220_000; n++) {
    out.push(`${indent(1)}def method_${n}(self, value):\n`);
    out.push(`${indent(2)}if value > ${n}:\n`);
    out.push(`${indent(3)}return value * ${n} + self.offset\n`);
    out.push(`${indent(2)}return self.fallback(${n})\n`);
  }
  return out.join('');
}

/** One line of 5,000,000 bytes (words drawn from a fixed seed); in version 2 ten characters far into it differ. */
function longLineText(version) {
  const words = ['alpha', 'beta', 'gamma', 'delta', 'kappa', 'sigma', 'omega'];
  let seed = 12345;
  const parts = [];
  let length = 0;
  while (length < 5_000_000) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    const w = `${words[seed % words.length]} `;
    parts.push(w);
    length += w.length;
  }
  let text = parts.join('').slice(0, 4_999_999) + '\n';
  if (version === 2) {
    text = text.slice(0, 2_500_000) + 'CHANGED!!!' + text.slice(2_500_010);
  }
  return text;
}

/** A minified script on one line of 51,200 characters; in version 2 ten characters at 60 % of it differ. */
function scriptText(version) {
  const code = Array.from({ length: 5000 }, (_, i) => `v${i}=f(${i % 97});`).join('').slice(0, 51_200);
  const text = `${code}\n`;
  return version === 1 ? text : `${text.slice(0, 30_720)}CHANGED!!!${text.slice(30_730)}`;
}

async function prepare(dir, projects) {
  const backend = startBackend();
  for (const [name, file, text] of projects) {
    const project = name ? join(dir, name) : dir;
    mkdirSync(project, { recursive: true });
    await backend.must('lirn_init', { path: project });
    for (const version of [1, 2]) {
      writeFileSync(join(project, file), text(version));
      await backend.must('lirn_save', { path: project, message: `v${version}` });
    }
    console.log(`prepared ${project}`);
  }
  await backend.stop();
}

let backend = null;
let replies = [];

const answerPage = pageAnswerer(() => ({ backend, replies }));

async function measure(browser, url, dir) {
  backend = startBackend();
  replies = [];
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({
    content: pageScript(pageHelpers),
  });
  const page = await context.newPage();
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

  const r = { load: load() };
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
  r.compare = await compareToRows(page);
  const events = JSON.parse((await browser.stopTracing()).toString('utf8')).traceEvents;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const handed = events.filter((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'handed over: lirn_diff').pop();
  const rowsMark = events.find((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'rows');
  const tasks = events.filter((e) => e.ph === 'X' && e.tid === main?.tid && e.pid === main?.pid && e.name === 'RunTask');
  const longestOf = (list) => list.reduce((a, b) => (b.dur > a.dur ? b : a), { dur: 0, tdur: 0 });
  r.afterHandover = handed && rowsMark ? (rowsMark.ts - handed.ts) / 1000 : NaN;
  r.pageTask = longestOf(tasks.filter((e) => handed && e.ts + e.dur >= handed.ts));
  r.transportTask = longestOf(tasks.filter((e) => !handed || e.ts + e.dur < handed.ts));

  r.scrollLoad = load();
  r.annotated = await scrollThrough(page, 0, 40);
  await page.getByTestId('diff-mode-diff').click();
  await page.waitForTimeout(500);
  r.diffLoad = load();
  r.diff = await scrollThrough(page, 0, 40);
  r.rows = await page.evaluate(() => document.querySelectorAll('[data-row], [data-tag]').length);
  await context.close();
  await backend.stop();
  return r;
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === 'prepare' && rest.length === 1) {
  await prepare(resolve(rest[0]), [
    ['log', 'app.log', logText],
    ['all', 'all.txt', (v) => allText(v === 1 ? 'before' : 'after')],
  ]);
} else if (mode === 'prepare-window' && rest.length === 1) {
  await prepare(resolve(rest[0]), [
    ['reindent', 'app.py', (v) => pythonText(v === 2)],
    ['longline', 'one.txt', longLineText],
    ['script', 'app.min.js', scriptText],
  ]);
} else if (mode === 'prepare-pair' && rest.length === 3) {
  const [older, newer, dir] = rest.map((p) => resolve(p));
  await prepare(dir, [['', 'data.log', (v) => readFileSync(v === 1 ? older : newer)]]);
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
      const sent = replies.map((x) => `${ms(x.ms)} / ${(x.bytes / 1024 ** 2).toFixed(1)} MiB`).join(', ');
      const task = (t) => `${ms(t.dur / 1000)} (${ms((t.tdur ?? 0) / 1000)} on the CPU)`;
            console.log(dir);
      console.log(`  lirn_diff replies (time / size): ${sent} | load ${r.load}`);
      console.log(
        `  Compare click to changed rows on screen: ${r.compare.shown ? ms(r.compare.ms) : 'never'} (${r.compare.body}; ` +
          `${ms(r.afterHandover)} after the reply was handed over); header ${r.compare.counts} ${r.compare.leftOut} | load ${r.load}`,
      );
      console.log(`  longest main-thread task once the reply is handed over: ${task(r.pageTask)}; the transport's, before: ${task(r.transportTask)} | load ${r.load}`);
      console.log(`  scrolling, annotated: ${scrollText(r.annotated)} | load ${r.scrollLoad}`);
      console.log(`  scrolling, diff: ${scrollText(r.diff)} (${r.rows} rows mounted at the end) | load ${r.diffLoad}`);
    }
  } finally {
    await browser.close();
    server.close();
  }
} else {
  console.error('usage: node bigtext.mjs prepare DIR | prepare-window DIR | prepare-pair OLD NEW DIR | measure DIR...');
  process.exit(2);
}
