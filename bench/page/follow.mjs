// Whether the version tree shows the current version where a user needs it, in the built page
// with a scripted host that holds two generated histories: on opening the first, after
// switching straight to the second, and after a save in it. For each step: how long from the
// host's graph reply until the current version's card is on screen, the zoom, and how much of
// the card lies inside the canvas.
//
//   cd ui && npm run build; cd ../bench/page && node follow.mjs [versions] [WIDTHxHEIGHT]
//   BENCH_SHOTS=DIR node follow.mjs 3000      (also keeps a screenshot of each step)
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { existsSync, mkdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../../tests/e2e/lib/chromium.js';
import { serveDist } from '../../tests/e2e/lib/server.js';
import { generateHistory } from './history.mjs';

const DIST = process.env.BENCH_DIST ?? resolve(import.meta.dirname, '../../ui/dist');
const SHOTS = process.env.BENCH_SHOTS ?? '';
const FIRST = '/bench/first';
const SECOND = '/bench/second';

// Runs in the page before its own code: a host with two repositories, each a generated history
// with three unsaved files; a save adds a version on the current one and leaves the folder clean.
function installHost(first, second) {
  const repos = {};
  for (const [path, size] of [first, second]) {
    const graph = generateHistory(size, false);
    repos[path] = { graph, text: JSON.stringify(graph), files: 3, fingerprint: String(Object.keys(repos).length + 1) };
  }
  const bench = { at: {}, waiting: [], saves: 0 };
  window.__bench = bench;
  const status = (repo) => {
    const files = Array.from({ length: repo.files }, (_, i) => `folder/file${i}.txt`);
    return {
      current_hash: repo.graph.current_hash,
      short_current: repo.graph.current_hash.slice(0, 7),
      new_files: files,
      modified_files: [],
      deleted_files: [],
      is_clean: files.length === 0,
    };
  };
  const save = (repo, message) => {
    const g = repo.graph;
    const parent = g.nodes.find((n) => n.hash === g.current_hash);
    bench.saves++;
    const hash = (parent.hash.slice(0, 56) + (0x10000000 + bench.saves).toString(16)).slice(0, 64);
    parent.is_current = false;
    parent.children.push(hash);
    const last = g.nodes[g.nodes.length - 1];
    g.nodes.push({
      ...last,
      hash,
      short_hash: hash.slice(0, 7),
      parents: [parent.hash],
      children: [],
      timestamp: Math.max(...g.nodes.map((n) => n.timestamp)) + 1,
      message,
      is_current: true,
    });
    g.current_hash = hash;
    repo.text = JSON.stringify(g);
    repo.files = 0;
    return { hash, short_hash: hash.slice(0, 7), message, status: status(repo) };
  };
  const answer = (command, args) => {
    const repo = repos[args.path];
    switch (command) {
      case 'lirn_tree':
        return repo.text;
      case 'lirn_status':
        return JSON.stringify(status(repo));
      case 'lirn_save':
        return JSON.stringify(save(repo, args.message));
      case 'lirn_workdir_changed':
        // Changed once for each repository opened, so that the page asks for its status.
        return JSON.stringify([String(args.lastFingerprint) !== repo.fingerprint, repo.fingerprint]);
      case 'lirn_commit_changes':
        return '[]';
      case 'lirn_list_dir':
        return JSON.stringify({ entries: [] });
      case 'plugin:app|version':
        return '"0.3.7"';
      case 'plugin:updater|check':
        return 'null';
      default:
        throw `the benchmark host does not answer ${command}`;
    }
  };
  window.__nuvekTransport = {
    invoke: async (command, argsJson) => {
      const text = answer(command, JSON.parse(argsJson || '{}'));
      bench.at[command] = performance.now();
      for (const w of bench.waiting.splice(0)) {
        w(command);
      }
      return text;
    },
    onChannelMessage: () => () => {},
  };
}

// In-page helpers, shipped as source.
function pageHelpers() {
  window.__reply = (command) =>
    new Promise((resolve) => {
      const wait = (c) => (c === command ? resolve(window.__bench.at[c]) : window.__bench.waiting.push(wait));
      window.__bench.waiting.push(wait);
    });
  // The current version's card: its label, the zoom and the share of the card inside the canvas.
  window.__current = () => {
    const node = [...document.querySelectorAll('.react-flow__node')].find(
      (n) => n.querySelector('[data-current="true"]') && getComputedStyle(n).visibility !== 'hidden',
    );
    const pane = document.querySelector('[data-testid="version-tree-view"]')?.getBoundingClientRect();
    const transform = document.querySelector('.react-flow__viewport')?.style.transform ?? '';
    const zoom = Number(/scale\(([^)]+)\)/.exec(transform)?.[1] ?? NaN);
    if (!node || !pane) {
      return { label: null, zoom, shown: 0 };
    }
    const r = node.getBoundingClientRect();
    const w = Math.max(0, Math.min(r.right, pane.right) - Math.max(r.left, pane.left));
    const h = Math.max(0, Math.min(r.bottom, pane.bottom) - Math.max(r.top, pane.top));
    return { label: node.querySelector('[data-testid="version-label"]').textContent, zoom, shown: (w * h) / (r.width * r.height) };
  };
  // From the next graph reply until the card of `label` is on screen (or 5 s have passed).
  window.__follow = async (label) => {
    const reply = await window.__reply('lirn_tree');
    const end = reply + 5000;
    for (;;) {
      await new Promise((r) => requestAnimationFrame(r));
      const c = window.__current();
      if ((c.label === label && c.shown > 0) || performance.now() > end) {
        // A frame more, so that a second move of the view would show.
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return { ms: performance.now() - reply, ...window.__current() };
      }
    }
  };
}

const [width, height] = (process.argv.find((a) => /^\d+x\d+$/.test(a)) ?? '960x540').split('x').map(Number);
const size = Number(process.argv.slice(2).find((a) => /^\d+$/.test(a)) ?? 3000);
// The second history is shorter, so its current version stands elsewhere on the canvas.
const other = Math.round((size * 2) / 3);
if (!existsSync(join(DIST, 'index.html'))) {
  console.error(`the page is not built (${DIST})`);
  process.exit(1);
}
const server = await serveDist(DIST);
const browser = await chromium.launch(CHROMIUM);
try {
  const context = await browser.newContext({ viewport: { width, height } });
  await context.addInitScript({
    content: `${generateHistory.toString()};(${installHost.toString()})(${JSON.stringify([FIRST, size])}, ${JSON.stringify([SECOND, other])});(${pageHelpers.toString()})();
      if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        localStorage.setItem('lirn-recent', ${JSON.stringify(JSON.stringify([FIRST]))});
        localStorage.setItem('lirn-tutorial-prompt-seen', '1'); localStorage.setItem('lirn-lang', 'en-US'); }`,
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(server.url);
  const shot = async (name) => {
    if (SHOTS) {
      mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: join(SHOTS, `follow-${size}-${name}.png`) });
    }
  };
  const report = (step, r, expected) => {
    const load = loadavg().map((l) => l.toFixed(1)).join(' ');
    const where = r.label === expected ? `${r.label} ${Math.round(r.shown * 100)} % inside the canvas` : `${expected} NOT on screen`;
    console.log(
      `${width}x${height} | ${step.padEnd(17)} | ${where}, zoom ${r.zoom}` +
        ` | ${r.ms.toFixed(0)} ms from the graph reply | load ${load}`,
    );
  };

  await page.getByTestId('recent-row').first().waitFor();
  // Each step waits for the card of the version that should be current once it is done.
  const follow = (label) => page.evaluate((l) => window.__follow(l), label);

  let waiting = follow(`Version ${size}`);
  await page.getByTestId('recent-row').first().click();
  report('open', await waiting, `Version ${size}`);
  await shot('open');

  waiting = follow(`Version ${other}`);
  await page.getByTestId('switch-repo').click();
  await page.getByTestId('repo-path').fill(SECOND);
  await page.getByTestId('repo-path').press('Enter');
  report('switch repository', await waiting, `Version ${other}`);
  await shot('switch');

  await page.getByTestId('status-changes').waitFor();
  waiting = follow(`Version ${other + 1}`);
  await page.keyboard.press('Control+s');
  await page.getByTestId('save-message').fill('saved in the benchmark');
  await page.getByTestId('save-message').press('Enter');
  report('save', await waiting, `Version ${other + 1}`);
  await page.getByTestId('save-close').click();
  await shot('save');
  await context.close();
} finally {
  await browser.close();
  server.close();
}
