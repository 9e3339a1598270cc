// The built page in Debian's Chromium with a scripted host that answers from generated
// histories: how long the version tree takes to appear and how long the window is busy after
// a click, a change of the changed-file count, ten zoom steps and an idle poll.
//
//   cd ui && npm ci && npm run build; cd ../bench/page && npm ci && node page.mjs [sizes...]
//   node page.mjs folder 6000 60000     (a folder of that many changed files)
//
// "busy" figures run from the action (or from the host's reply that starts it) to the first
// task after the next frame, so they include up to one frame (about 17 ms) of waiting.
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { existsSync, mkdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { CHROMIUM } from '../../tests/e2e/lib/chromium.js';
import { printProfile } from './profile.mjs';
import { serveDist } from '../../tests/e2e/lib/server.js';
import { generateHistory } from './history.mjs';

const DIST = process.env.BENCH_DIST ?? resolve(import.meta.dirname, '../../ui/dist');
const SHOTS = process.env.BENCH_SHOTS ?? '';
const REPO = '/bench/project';

// Runs in the page before its own code: the host, answering from a generated history.
function installHost(size, backwards, files = 3) {
  const graph = generateHistory(size, backwards);
  const treeText = JSON.stringify(graph);
  const bench = {
    files,
    changed: true,
    fingerprint: 1,
    at: {},
    waiting: [],
  };
  window.__bench = bench;
  const statusText = () => {
    const files = Array.from({ length: bench.files }, (_, i) => `folder/file${i}.txt`);
    return JSON.stringify({
      current_hash: graph.current_hash,
      short_current: graph.current_hash.slice(0, 7),
      new_files: files,
      modified_files: [],
      deleted_files: [],
      is_clean: files.length === 0,
    });
  };
  const answer = (command) => {
    switch (command) {
      case 'lirn_tree':
        return treeText;
      case 'lirn_status':
        return statusText();
      case 'lirn_workdir_changed': {
        const changed = bench.changed;
        bench.changed = false;
        return JSON.stringify([changed, String(bench.fingerprint)]);
      }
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
    invoke: async (command) => {
      const text = answer(command);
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
  window.__frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  window.__until = (test) =>
    new Promise((resolve) => {
      const check = () => (test() ? resolve(performance.now()) : requestAnimationFrame(check));
      check();
    });
  window.__reply = (command) =>
    new Promise((resolve) => {
      const wait = (c) => (c === command ? resolve(window.__bench.at[c]) : window.__bench.waiting.push(wait));
      window.__bench.waiting.push(wait);
    });
  window.__shownCards = () =>
    [...document.querySelectorAll('.react-flow__node-commit')].filter((n) => {
      const r = n.getBoundingClientRect();
      return getComputedStyle(n).visibility !== 'hidden' && r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth;
    });
}

async function measure(browser, url, size, backwards) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({
    content: `${generateHistory.toString()};(${installHost.toString()})(${size}, ${backwards});(${pageHelpers.toString()})();
      if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        localStorage.setItem('lirn-recent', ${JSON.stringify(JSON.stringify([REPO]))});
        localStorage.setItem('lirn-tutorial-prompt-seen', '1'); localStorage.setItem('lirn-lang', 'en-US'); }`,
  });
  const page = await context.newPage();
  const step = (what) => process.env.BENCH_TRACE && console.error(`  ${size}: ${what}`);
  page.on('crash', () => console.error('  the page crashed'));
  page.on('pageerror', (e) => console.error(`  page error: ${e.message}`));
  await page.goto(url);
  await page.getByTestId('recent-row').first().click();
  const result = {};
  // BENCH_PROFILE=drawn|click|status|zoom prints where that step spends its time.
  const cdp = process.env.BENCH_PROFILE ? await context.newCDPSession(page) : null;
  const profile = async (name, run) => {
    if (!cdp || process.env.BENCH_PROFILE !== name) {
      return run();
    }
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.start');
    const value = await run();
    const { profile: p } = await cdp.send('Profiler.stop');
    printProfile(p);
    return value;
  };

  // Drawn: from the graph reply to the first frame with cards on screen.
  result.drawn = await profile('drawn', () => page.evaluate(async () => {
    const reply = await (window.__bench.at.lirn_tree ?? window.__reply('lirn_tree'));
    const at = await window.__until(() => window.__shownCards().length > 0);
    return at - reply;
  }));
  await page.getByTestId('status-changes').filter({ hasText: '3 changes' }).waitFor({ timeout: 120000 });
  await page.evaluate(() => window.__frame());
  await new Promise((r) => setTimeout(r, 500));
  result.cards = await page.evaluate(() => window.__shownCards().length);
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await page.screenshot({ path: join(SHOTS, `tree-${size}${backwards ? '-backwards' : ''}.png`) });
  }

  step('One click on a card in view');
  // One click on a card in view.
  result.click = await profile('click', () => page.evaluate(async () => {
    const cards = window.__shownCards();
    const node = cards[Math.floor(cards.length / 2)];
    const card = node.querySelector('[data-testid="version-card"]');
    const before = card.style.border;
    const t0 = performance.now();
    node.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
    await window.__frame();
    const ms = performance.now() - t0;
    return { ms, restyled: card.style.border !== before };
  }));

  step('The changed-file count goes');
  // The changed-file count goes from 3 to 4: from the poll's reply until the bar shows it.
  result.status = await profile('status', () => page.evaluate(async () => {
    const bench = window.__bench;
    bench.files = 4;
    bench.changed = true;
    bench.fingerprint++;
    const polled = await window.__reply('lirn_workdir_changed');
    await window.__until(
      () =>
        (bench.at.lirn_tree ?? 0) > polled &&
        (document.querySelector('[data-testid="status-changes"]')?.textContent ?? '').includes('4'),
    );
    await window.__frame();
    return performance.now() - polled;
  }));

  step('Ten zoom steps');
  // Ten zoom steps with the control buttons, a frame after each.
  result.zoom = await profile('zoom', () => page.evaluate(async () => {
    const zoomIn = document.querySelector('.react-flow__controls-zoomin');
    const zoomOut = document.querySelector('.react-flow__controls-zoomout');
    const t0 = performance.now();
    for (let i = 0; i < 5; i++) {
      zoomIn.click();
      await window.__frame();
    }
    for (let i = 0; i < 5; i++) {
      zoomOut.click();
      await window.__frame();
    }
    return performance.now() - t0;
  }));

  step('Polls: one that reports');
  // Polls: one that reports no change, one that reports a change which is none.
  const poll = (changed) =>
    page.evaluate(async (changed) => {
      const bench = window.__bench;
      bench.changed = changed;
      const cards = document.querySelector('.react-flow__nodes');
      let mutations = 0;
      const watch = new MutationObserver((list) => (mutations += list.length));
      watch.observe(cards, { subtree: true, childList: true, attributes: true, characterData: true });
      const polled = await window.__reply('lirn_workdir_changed');
      if (changed) {
        await window.__until(() => (bench.at.lirn_tree ?? 0) > polled && (bench.at.lirn_status ?? 0) > polled);
      }
      await window.__frame();
      const ms = performance.now() - polled;
      watch.disconnect();
      return { ms, mutations };
    }, changed);
  result.idle = await poll(false);
  result.touched = await poll(true);
  await context.close();
  return result;
}

// A folder of many changed files: how soon the first status shows after opening, how soon the
// save dialog opens, and whether letters typed into it right away arrive.
async function measureFolder(browser, url, files) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await context.addInitScript({
    content: `${generateHistory.toString()};(${installHost.toString()})(100, false, ${files});(${pageHelpers.toString()})();
      if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        localStorage.setItem('lirn-recent', ${JSON.stringify(JSON.stringify([REPO]))});
        localStorage.setItem('lirn-tutorial-prompt-seen', '1'); localStorage.setItem('lirn-lang', 'en-US'); }`,
  });
  const page = await context.newPage();
  await page.goto(url);
  await page.getByTestId('recent-row').first().waitFor();
  const r = {};
  r.firstStatus = await page.evaluate(async (files) => {
    const t0 = performance.now();
    document.querySelector('[data-testid="recent-row"]').click();
    await window.__until(() =>
      (document.querySelector('[data-testid="status-changes"]')?.textContent ?? '').includes(String(files)),
    );
    await window.__frame();
    return performance.now() - t0;
  }, files);
  await new Promise((res) => setTimeout(res, 300));
  r.dialog = await page.evaluate(async () => {
    const t0 = performance.now();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }));
    await window.__until(() => document.querySelector('[data-testid="save-row"]'));
    await window.__frame();
    return performance.now() - t0;
  });
  const t0 = Date.now();
  await page.keyboard.type('typed at once', { delay: 0 });
  r.typed = await page.getByTestId('save-message').inputValue();
  r.typing = Date.now() - t0;
  await context.close();
  return r;
}

if (process.argv[2] === 'folder') {
  const server = await serveDist(DIST);
  const browser = await chromium.launch(CHROMIUM);
  try {
    for (const files of process.argv.slice(3).map(Number).filter(Boolean)) {
      const load = loadavg().map((l) => l.toFixed(1)).join(' ');
      const r = await measureFolder(browser, server.url, files);
      console.log(
        `${String(files).padStart(6)} changed files | first status shown ${r.firstStatus.toFixed(0)} ms after opening` +
          ` | save dialog drawn ${r.dialog.toFixed(0)} ms after Ctrl+S | 13 letters typed in ${r.typing} ms, ` +
          `${r.typed === 'typed at once' ? 'none lost' : `field holds ${JSON.stringify(r.typed)}`} | load ${load}`,
      );
    }
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(0);
}

if (!existsSync(join(DIST, 'index.html'))) {
  console.error(`the page is not built (${DIST})`);
  process.exit(1);
}
const sizes = process.argv.slice(2).map(Number).filter(Boolean);
const server = await serveDist(DIST);
const browser = await chromium.launch(CHROMIUM);
try {
  for (const size of sizes.length ? sizes : [1000, 10000, 50000]) {
    for (const backwards of [false, true]) {
      const load = loadavg().map((l) => l.toFixed(1)).join(' ');
      const r = await measure(browser, server.url, size, backwards);
      const f = (ms) => `${ms.toFixed(0)} ms`;
      console.log(
        `${String(size).padStart(6)} versions, ${backwards ? 'backwards' : 'in order '} | drawn ${f(r.drawn)} (${r.cards} cards in view)` +
          ` | click ${f(r.click.ms)}${r.click.restyled ? '' : ' (NOT restyled)'} | status 3->4 ${f(r.status)}` +
          ` | 10 zoom steps ${f(r.zoom)} | idle poll ${f(r.idle.ms)}, ${r.idle.mutations} card changes` +
          ` | changed-but-same poll ${f(r.touched.ms)}, ${r.touched.mutations} card changes | load ${load}`,
      );
    }
  }
} finally {
  await browser.close();
  server.close();
}
