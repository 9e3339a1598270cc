// The conflict blocks of a file in Debian's Chromium against the real backend: from a click on
// "By conflict" to the first block drawn, then the list scrolled from its top to its end in
// steps, each waited for until the blocks in view show their lines; the longest main-thread
// task of each phase (PerformanceObserver's long tasks, 50 ms and more). Usage:
//   node bench/page/blocks_scroll.mjs prepare DIR       DIR/thousand: 8,000 lines, a conflict in
//                                                       every 8th (1,000 blocks, travels whole);
//                                                       DIR/three: 24,000 lines, a conflict of
//                                                       three lines in every 8th, the source
//                                                       also inserting a line (3,000 blocks)
//   node bench/page/blocks_scroll.mjs DIR [ROOT ...]    measures each project with the page and
//                                                       browser-test library of each ROOT (a
//                                                       tree with ui/dist and tests/e2e/lib;
//                                                       this tree by default), BENCH_RUNS (3)
//                                                       times in turns
// NUVEK_BUILD_DIR picks the build of nuvek-invoke, BENCH_ONLY (names joined by commas) the projects. Quote the load printed beside each figure.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const HERE = resolve(import.meta.dirname, '../..');
const RUNS = Number(process.env.BENCH_RUNS ?? 3);

function thousand(word) {
  return Array.from({ length: 8000 }, (_, i) => {
    const k = i + 1;
    return word && k % 8 === 4 ? `row ${k} of the table, ${word} value` : `row ${k} of the table, value ${(k * 7919) % 1000}`;
  });
}

function three(word) {
  const row = (k) => `${k},item ${k},${(k * 7919) % 1000}.${k % 10},category ${k % 5}`;
  const out = [];
  for (let k = 1; k <= 24000; k++) {
    if (k % 8 !== 4 || !word) {
      out.push(row(k));
    } else if (word === 'target') {
      out.push(`${k},item ${k},changed by the target,category 9`);
    } else {
      out.push(`${k},new item from the source,1.0,category 1`, row(k).replace('item', 'thing'));
    }
  }
  return out;
}

const PROJECTS = { thousand, three };

async function prepare(dir, harnessLib) {
  const { startHarness } = harnessLib;
  const h = await startHarness();
  try {
    for (const [name, sides] of Object.entries(PROJECTS)) {
      const project = join(dir, name);
      if (existsSync(project)) {
        continue;
      }
      mkdirSync(project, { recursive: true });
      const call = async (cmd, args) => {
        const reply = await h.backend.call(cmd, { path: project, ...args });
        assert.ok(reply.ok, `${cmd}: ${reply.error}`);
        return reply.value;
      };
      const write = (word) => writeFileSync(join(project, 'data.txt'), `${sides(word).join('\n')}\n`);
      await call('lirn_init', {});
      write('');
      const base = await call('lirn_save', { message: 'base' });
      write('target');
      await call('lirn_save', { message: 'target' });
      await call('lirn_backtrack', { target: base.hash, allowDirty: false });
      write('source');
      await call('lirn_save', { message: 'source' });
    }
  } finally {
    await h.stop();
  }
}

/** Opens the merge of `project` with a page of `harnessLib`; ms to the first block, the longest tasks opening and scrolling. */
async function measure(project, harnessLib) {
  const h = await harnessLib.startHarness({ viewport: { width: 1280, height: 900 } });
  try {
    const page = h.page;
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) {
          window.__longest = Math.max(window.__longest, e.duration);
        }
      }).observe({ entryTypes: ['longtask'] });
    });
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
    await card('source').waitFor({ timeout: 30000 });
    await card('source').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await card('target').click({ button: 'right', force: true });
    await page.getByTestId('ctx-merge').click();
    await page.getByTestId('conflict-card').first().waitFor({ timeout: 60000 });
    await page.waitForTimeout(500);
    await page.evaluate(() => (window.__longest = 0));
    const t0 = Date.now();
    await page.getByTestId('conflict-by-block').click();
    await page.locator('[data-testid="conflict-block"] [data-in-block]').first().waitFor({ timeout: 30000 });
    const opened = Date.now() - t0;
    const openTask = await page.evaluate(() => window.__longest);
    await page.evaluate(() => (window.__longest = 0));
    const t1 = Date.now();
    const steps = await page.evaluate(async () => {
      const list = document.querySelector('[data-testid="blocks-list"]');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      let n = 0;
      while (list.scrollTop + list.clientHeight < list.scrollHeight - 1) {
        list.scrollTop += list.clientHeight * 3;
        n++;
        // Until every block in view shows its lines.
        for (let tries = 0; tries < 600; tries++) {
          await frame();
          if (!list.querySelector('[data-testid="block-placeholder"]')) {
            break;
          }
        }
      }
      return n;
    });
    const scrolled = Date.now() - t1;
    const scrollTask = await page.evaluate(() => window.__longest);
    return { opened, openTask, steps, scrolled, scrollTask };
  } finally {
    await h.stop();
  }
}

const [first, ...rest] = process.argv.slice(2);
const libOf = (root) => import(pathToFileURL(join(resolve(root), 'tests/e2e/lib/harness.js')).href);
if (first === 'prepare') {
  await prepare(resolve(rest[0]), await libOf(HERE));
} else {
  const dir = resolve(first);
  const roots = rest.length ? rest : [HERE];
  const libs = await Promise.all(roots.map(libOf));
  const only = process.env.BENCH_ONLY?.split(',');
  for (const name of Object.keys(PROJECTS).filter((n) => !only || only.includes(n))) {
    for (let r = 0; r < RUNS; r++) {
      for (const [k, lib] of libs.entries()) {
        const m = await measure(join(dir, name), lib);
        console.log(
          `${name.padEnd(9)} ${roots[k].padEnd(24)} first block ${String(m.opened).padStart(5)} ms (longest task ${m.openTask.toFixed(0)} ms); ${m.steps} scroll steps ${String(m.scrolled).padStart(6)} ms (longest task ${m.scrollTask.toFixed(0)} ms)   [load ${loadavg()[0].toFixed(1)}]`,
        );
      }
    }
  }
}
