// What the real window costs while a repository is open and nothing changes: CPU time of the
// program's process and of the engine's helper processes (the page's renderer among them) over
// one minute, then how long a new file takes to show as a change.
// Run by hand under the same conditions as tests/window (Xvfb, openbox, a built program):
//   node bench/window_idle.mjs FOLDER [SECONDS]
// FOLDER must hold a repository (its status is best clean). NUVEK_BUILD_DIR picks the build.
// Prints CPU per process as a share of one core, with the machine load beside it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, startDisplay, sleep } from '../tests/window/harness.mjs';

const folder = path.resolve(process.argv[2] ?? '');
const seconds = Number(process.argv[3] ?? 60);
if (!process.argv[2] || !fs.existsSync(path.join(folder, '.lirn'))) {
  console.error('usage: node bench/window_idle.mjs FOLDER [SECONDS]   (FOLDER holds a repository)');
  process.exit(2);
}

const ticks = 100; // USER_HZ on Linux
const cpuTicks = (pid) => {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
};
const commandOf = (pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
const childrenOf = (pid) =>
  fs
    .readdirSync(`/proc/${pid}/task`)
    .flatMap((t) => fs.readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/))
    .filter(Boolean)
    .map(Number);
const descendants = (pid) => childrenOf(pid).flatMap((c) => [c, ...descendants(c)]);
const load = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

const display = await startDisplay();
const app = await startApp(display);
try {
  const { page } = app;
  const notNow = page.getByTestId('tutorial-no');
  await notNow.waitFor({ timeout: 5000 }).then(() => notNow.click(), () => {});
  await page.getByTestId('start-init').click();
  await page.getByTestId('repo-mode-open').click();
  await page.getByTestId('repo-path').fill(folder);
  await page.getByTestId('repo-submit').click();
  await page.getByTestId('status-clean').or(page.getByTestId('status-changes')).waitFor({ timeout: 120000 });
  await sleep(15000); // the first polls and the graph's first drawing are over

  const host = Number(
    fs.readdirSync('/proc').find((p) => /^\d+$/.test(p) && commandOf(p)[0]?.endsWith('/src/host/nuvek') &&
      fs.readFileSync(`/proc/${p}/environ`, 'utf8').includes(`HOME=${app.home}`)),
  );
  const pids = [host, ...descendants(host)];
  const label = (pid) => {
    if (pid === host) {
      return 'program';
    }
    // Renderers are forked from the engine's zygote and keep its command line.
    const type = commandOf(pid).find((a) => a.startsWith('--type='))?.slice(7);
    if (type === 'zygote' && pids.some((p) => p !== host && p !== pid && childrenOf(p).includes(pid))) {
      return 'engine renderer';
    }
    return type ? `engine ${type}` : path.basename(commandOf(pid)[0]);
  };
  const before = new Map(pids.map((p) => [p, cpuTicks(p)]));
  const loadBefore = load();
  const start = Date.now();
  await sleep(seconds * 1000);
  const elapsed = (Date.now() - start) / 1000;
  console.log(`idle ${elapsed.toFixed(1)} s with ${folder} open (load ${loadBefore} -> ${load()})`);
  for (const pid of pids) {
    const used = (cpuTicks(pid) - before.get(pid)) / ticks;
    console.log(`  ${label(pid).padEnd(20)} pid ${String(pid).padEnd(8)} ${((100 * used) / elapsed).toFixed(2)} % of one core`);
  }

  const probe = path.join(folder, `idle-bench-probe-${process.pid}.txt`);
  fs.writeFileSync(probe, 'probe\n');
  const written = Date.now();
  await page.getByTestId('status-changes').waitFor({ timeout: 30000 });
  console.log(`  a new file showed as a change after ${((Date.now() - written) / 1000).toFixed(2)} s`);
  fs.rmSync(probe);
  await page.getByTestId('status-clean').waitFor({ timeout: 30000 }).catch(() => {});
} finally {
  await app.stop();
  display.stop();
}
