// Merges of big files through the real dispatcher (nuvek-invoke) beside `git merge-tree
// --write-tree` on the same three versions: each as a whole process under /usr/bin/time, its wall
// time, peak memory and reply size, the median of the runs, and the ratio to git. Cases:
//  - bin100: movie.mp4, 100 MB of random bytes, changed on both lines (a conflict);
//  - bin20-target: photo.psd, 20 MB of random bytes, changed on the target's line only (the
//    source changes another file);
//  - log40: a 40 MB log changed on both lines, one line each, far apart (merges cleanly);
//  - conflict5k, conflict20k, conflict100k: logs of that many lines whose two lines of versions
//    change the same line in the middle (one conflict block);
//  - regions3: a 40,000-line log whose two lines change the same lines at 10 %, 50 % and 90 %:
//    the preview must carry both sides' lines and the base's of all three regions, in under 1 MB;
//  - csv300k: a 300,000-row CSV of 40 row texts, 1 % of its rows re-drawn on both lines
//    (thousands of conflict blocks): a reply under 2 MB in at most max(2 s, git's time).
// The log40 case must stay within git's time and memory. Each case prints its targets' verdict.
// Each case is a NUVEK repository (lirn_init, lirn_save, lirn_backtrack for the source's line)
// and a git repository with the same three versions. lirn_merge_preview and lirn_merge (every
// conflict resolved "ours") run with the target current and a clean folder; after each merge the
// folder is backtracked to the target again, outside the timing.
//
// Run: node bench/merge_big_files.mjs [data folder] [case ...]   (default /tmp/nuvek-merge-big,
// every case; NUVEK_INVOKE picks the nuvek-invoke, by default build/nuvek-invoke; RUNS the runs
// per figure, 3 by default). The repositories stay in the data folder and are reused.
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const invoke = process.env.NUVEK_INVOKE ?? path.join(here, '..', 'build', 'nuvek-invoke');
const runs = Number(process.env.RUNS ?? 3);
const data = path.resolve(process.argv[2] ?? '/tmp/nuvek-merge-big');
const only = process.argv.slice(3);

function logLines(count, seed) {
  // A small fixed generator, so every run writes the same log.
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state;
  };
  const lines = new Array(count);
  for (let i = 0; i < count; i++) {
    const minute = String(i % 60).padStart(2, '0');
    lines[i] =
      `2026-12-05 12:${minute} INFO worker-${next() % 8} handled request ${1000 + i} in ${next() % 500} ms\n`;
  }
  return lines;
}

function logOfBytes(bytes, seed) {
  return logLines(Math.ceil(bytes / 58), seed);
}

function changedLine(lines, at, tag) {
  const copy = lines.slice();
  copy[at] = `2026-12-05 13:00 WARN ${tag} changed line ${at}\n`;
  return copy;
}

const text = (lines) => Buffer.from(lines.join(''));

function randomBytes(size, seed) {
  // Random bytes from a seeded stream cipher: the same file on every run.
  const key = crypto.createHash('sha256').update(String(seed)).digest();
  const cipher = crypto.createCipheriv('aes-256-ctr', key, Buffer.alloc(16));
  return cipher.update(Buffer.alloc(size));
}

// A 300,000-row CSV drawn from 40 row texts; each side re-draws the same 1 % of its rows.
function csvRows(count, seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state >>> 8;
  };
  const texts = Array.from({ length: 40 }, (_, k) => `${k},item-${k},${(k * 37) % 1000}.00,EUR,warehouse-${k % 7}\n`);
  const base = [];
  const ours = [];
  const theirs = [];
  for (let i = 0; i < count; i++) {
    const row = texts[next() % texts.length];
    base.push(row);
    const redrawn = next() % 100 === 0;
    ours.push(redrawn ? texts[next() % texts.length] : row);
    theirs.push(redrawn ? texts[next() % texts.length] : row);
  }
  return { base, ours, theirs };
}

const regionLines = [4000, 20000, 36000];
// 40,000 lines of about 54 bytes: a 2.1 MB log.
const regionLog = () => logLines(40000, 8).map((line) => line.replace(' handled request', ' request'));

// Each case: the files of base, target (ours) and source (theirs), by name.
const cases = {
  bin100: () => ({
    base: { 'movie.mp4': randomBytes(100e6, 1) },
    ours: { 'movie.mp4': randomBytes(100e6, 2) },
    theirs: { 'movie.mp4': randomBytes(100e6, 3) },
  }),
  'bin20-target': () => ({
    base: { 'photo.psd': randomBytes(20e6, 4), 'notes.txt': Buffer.from('notes\n') },
    ours: { 'photo.psd': randomBytes(20e6, 5), 'notes.txt': Buffer.from('notes\n') },
    theirs: { 'photo.psd': randomBytes(20e6, 4), 'notes.txt': Buffer.from('notes\nmore notes\n') },
  }),
  log40: () => {
    const lines = logOfBytes(40e6, 6);
    return {
      base: { 'server.log': text(lines) },
      ours: { 'server.log': text(changedLine(lines, Math.floor(lines.length / 4), 'target')) },
      theirs: { 'server.log': text(changedLine(lines, Math.floor((lines.length * 3) / 4), 'source')) },
    };
  },
  regions3: () => {
    const lines = regionLog();
    let ours = lines;
    let theirs = lines;
    for (const at of regionLines) {
      ours = changedLine(ours, at, 'target');
      theirs = changedLine(theirs, at, 'source');
    }
    return { base: { 'server.log': text(lines) }, ours: { 'server.log': text(ours) }, theirs: { 'server.log': text(theirs) } };
  },
  csv300k: () => {
    const rows = csvRows(300000, 9);
    return {
      base: { 'stock.csv': text(rows.base) },
      ours: { 'stock.csv': text(rows.ours) },
      theirs: { 'stock.csv': text(rows.theirs) },
    };
  },
  ...Object.fromEntries(
    [5000, 20000, 100000].map((count) => [
      `conflict${count / 1000}k`,
      () => {
        const lines = logLines(count, 7);
        const middle = Math.floor(count / 2);
        return {
          base: { 'server.log': text(lines) },
          ours: { 'server.log': text(changedLine(lines, middle, 'target')) },
          theirs: { 'server.log': text(changedLine(lines, middle, 'source')) },
        };
      },
    ]),
  ),
};

function nuvek(command, args) {
  const out = execFileSync(invoke, [command, JSON.stringify(args)], { maxBuffer: 1 << 30 }).toString();
  return JSON.parse(out);
}

const git = (dir, ...args) =>
  execFileSync('git', ['-C', dir, '-c', 'user.name=bench', '-c', 'user.email=bench@example.invalid', ...args])
    .toString()
    .trim();

function writeFiles(dir, files) {
  for (const [name, bytes] of Object.entries(files)) {
    fs.writeFileSync(path.join(dir, name), bytes);
  }
}

// Builds both repositories once; returns the ids.
function prepare(name) {
  const dir = path.join(data, name);
  const idsFile = path.join(dir, 'ids.json');
  if (fs.existsSync(idsFile)) {
    return { dir, ...JSON.parse(fs.readFileSync(idsFile, 'utf8')) };
  }
  console.log(`preparing ${name} ...`);
  fs.rmSync(dir, { recursive: true, force: true });
  const repo = path.join(dir, 'nuvek');
  const gitRepo = path.join(dir, 'git');
  fs.mkdirSync(repo, { recursive: true });
  fs.mkdirSync(gitRepo, { recursive: true });
  const versions = cases[name]();
  nuvek('lirn_init', { path: repo });
  git(gitRepo, 'init', '-q');
  const save = (files, message) => {
    writeFiles(repo, files);
    writeFiles(gitRepo, files);
    git(gitRepo, 'add', '-A');
    git(gitRepo, 'commit', '-q', '-m', message);
    return nuvek('lirn_save', { path: repo, message }).hash;
  };
  const base = save(versions.base, 'base');
  git(gitRepo, 'branch', 'base-line');
  const target = save(versions.ours, 'target');
  git(gitRepo, 'branch', 'target-line');
  nuvek('lirn_backtrack', { path: repo, target: base });
  git(gitRepo, 'checkout', '-q', '-b', 'source-line', 'base-line');
  const source = save(versions.theirs, 'source');
  nuvek('lirn_backtrack', { path: repo, target });
  const ids = { base, target, source };
  fs.writeFileSync(idsFile, JSON.stringify(ids));
  return { dir, ...ids };
}

const load = () => Number(fs.readFileSync('/proc/loadavg', 'utf8').split(' ')[0]);

// One whole process under /usr/bin/time: seconds, peak MiB, reply MiB, load at its start.
function measured(command, args) {
  const timing = path.join(os.tmpdir(), `merge-big-time-${process.pid}.txt`);
  const reply = path.join(os.tmpdir(), `merge-big-reply-${process.pid}.out`);
  const figure = { load: load() };
  const out = fs.openSync(reply, 'w');
  const started = process.hrtime.bigint();
  const run = spawnSync('/usr/bin/time', ['-f', '%M', '-o', timing, command, ...args], {
    stdio: ['ignore', out, 'inherit'],
  });
  figure.seconds = Number(process.hrtime.bigint() - started) / 1e9;
  fs.closeSync(out);
  figure.status = run.status;
  // merge-tree exits 1 when the merge has conflicts.
  figure.ok = run.status === 0 || (command === 'git' && run.status === 1);
  figure.peakMib = Number(fs.readFileSync(timing, 'utf8').trim().split('\n').pop()) / 1024;
  figure.replyMib = fs.statSync(reply).size / (1 << 20);
  figure.head = fs.readFileSync(reply, { encoding: 'utf8', flag: 'r' }).slice(0, 200);
  fs.rmSync(reply);
  fs.rmSync(timing);
  return figure;
}

function median(figures) {
  const sorted = figures.slice().sort((a, b) => a.seconds - b.seconds);
  return sorted[Math.floor(sorted.length / 2)];
}

const show = (who, f, git) =>
  console.log(
    `  ${who.padEnd(20)} ${f.seconds.toFixed(2).padStart(7)} s  peak ${f.peakMib.toFixed(0).padStart(5)} MiB  ` +
      `reply ${f.replyMib.toFixed(3).padStart(9)} MiB  [load ${f.load.toFixed(1)}]` +
      (git ? `  time ${(f.seconds / git.seconds).toFixed(2)}x git, memory ${(f.peakMib / git.peakMib).toFixed(2)}x git` : '') +
      (f.ok ? '' : `  (exit ${f.status}: ${f.head})`),
  );

const mib = 1 << 20;
const mb = 1e6;

// What each case's preview must hold and how fast it must be; a list of failures, empty when met.
const targets = {
  regions3: (reply, p) => {
    const failures = [];
    const file = reply.files.find((f) => f.path === 'server.log');
    const base = regionLog();
    const regions = file?.regions ?? [];
    for (const [k, at] of regionLines.entries()) {
      const region = regions[k];
      const holds = (side, line) => region?.[side].text.includes(line.replace(/\n$/, ''));
      if (!holds('ours', `target changed line ${at}`) || !holds('theirs', `source changed line ${at}`) || !holds('base', base[at])) {
        failures.push(`region at line ${at + 1} missing`);
      }
    }
    if (p.replyMib * mib >= mb) failures.push('reply not under 1 MB');
    return failures;
  },
  csv300k: (reply, p, g) => {
    const failures = [];
    const file = reply.files.find((f) => f.path === 'stock.csv');
    console.log(`  regions carried ${file?.regions?.length}, left out ${file?.regionsLeftOut}, conflict blocks ${file?.conflicts}`);
    if (!file?.regions || file.regions.length === 0) failures.push('no regions');
    if (p.replyMib * mib >= 2 * mb) failures.push('reply not under 2 MB');
    if (p.seconds > Math.max(2, g.seconds)) failures.push('slower than max(2 s, git)');
    return failures;
  },
  log40: (reply, p, g) => {
    const failures = [];
    if (p.seconds > g.seconds) failures.push('slower than git');
    if (p.peakMib > g.peakMib) failures.push('more memory than git');
    return failures;
  },
};

function resolutionsOf(repo, c) {
  const preview = nuvek('lirn_merge_preview', { path: repo, source: c.source, target: c.target });
  return preview.files.filter((f) => f.status === 'Conflict').map((f) => ({ path: f.path, choice: 'ours' }));
}

for (const name of only.length > 0 ? only : Object.keys(cases)) {
  if (!cases[name]) {
    console.error(`unknown case ${name}; known: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  const c = prepare(name);
  const repo = path.join(c.dir, 'nuvek');
  const gitRepo = path.join(c.dir, 'git');
  const resolutions = resolutionsOf(repo, c);
  const previewArgs = JSON.stringify({ path: repo, source: c.source, target: c.target });
  const mergeArgs = JSON.stringify({ path: repo, source: c.source, target: c.target, resolutions, message: 'bench' });
  const figures = { git: [], preview: [], merge: [] };
  for (let i = 0; i < runs; i++) {
    figures.git.push(measured('git', ['-C', gitRepo, 'merge-tree', '--write-tree', 'target-line', 'source-line']));
    figures.preview.push(measured(invoke, ['lirn_merge_preview', previewArgs]));
    figures.merge.push(measured(invoke, ['lirn_merge', mergeArgs]));
    nuvek('lirn_backtrack', { path: repo, target: c.target });
  }
  const g = median(figures.git);
  console.log(`${name} (${runs} runs, medians)`);
  show('git merge-tree', g);
  const p = median(figures.preview);
  show('lirn_merge_preview', p, g);
  show('lirn_merge', median(figures.merge), g);
  if (targets[name]) {
    // The reply is read again outside the timing, to look inside it.
    const reply = nuvek('lirn_merge_preview', { path: repo, source: c.source, target: c.target });
    const failures = targets[name](reply, p, g);
    console.log(`  targets: ${failures.length === 0 ? 'met' : `NOT MET (${failures.join('; ')})`}`);
  }
}
