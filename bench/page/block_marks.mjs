// What the conflict blocks' marks cost in node: every block of a file turned into its three
// shown sides (lines paired with the base's, parts and marks), as the list does when a block
// comes near its view, timed per file. Usage:
//   node bench/page/block_marks.mjs [REV]     (ui/ must have its node_modules installed)
// With REV (a git revision), the same is timed for that revision's page code too, in turns, so
// the two are compared at the same load.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const ROOT = resolve(import.meta.dirname, '../..');
const UI = join(ROOT, 'ui');
const { build } = await import(pathToFileURL(join(UI, 'node_modules/rolldown/dist/index.mjs')).href);
const RUNS = 5;

/** The block-excerpt module of the page in `src` (a ui/src folder), bundled for node. */
async function load(src, out, name) {
  await build({
    input: join(src, 'merge/blockExcerpts.ts'),
    platform: 'node',
    logLevel: 'silent',
    output: { file: join(out, `${name}.mjs`), format: 'esm' },
  });
  return import(pathToFileURL(join(out, `${name}.mjs`)).href);
}

const text = (lines) => `${lines.join('\n')}\n`;
const one = (line, count) => ({ line, count });

/** Files as the preview's record carries them whole: three texts and their blocks. */
function cases() {
  const out = [];
  // 1,000 one-line blocks: every 8th of 8,000 lines changed on both lines.
  {
    const side = (word) => Array.from({ length: 8000 }, (_, i) => (word && (i + 1) % 8 === 4 ? `row ${i + 1} of the table, ${word} value` : `row ${i + 1} of the table, value ${((i + 1) * 7919) % 1000}`));
    const blocks = Array.from({ length: 1000 }, (_, b) => ({ base: one(4 + 8 * b, 1), ours: one(4 + 8 * b, 1), theirs: one(4 + 8 * b, 1) }));
    out.push({ name: '1,000 one-line blocks', base: text(side('')), ours: text(side('target')), theirs: text(side('source')), blocks });
  }
  // 3,000 blocks of three lines in a CSV: the target changes a value, the source inserts a row.
  {
    const row = (k) => `${k},item ${k},${(k * 7919) % 1000}.${k % 10},category ${k % 5}`;
    const base = [];
    const ours = [];
    const theirs = [];
    const blocks = [];
    for (let b = 0; b < 3000; b++) {
      for (let j = 0; j < 8; j++) {
        const k = b * 8 + j + 1;
        if (j === 3) {
          blocks.push({ base: one(base.length + 1, 3), ours: one(ours.length + 1, 3), theirs: one(theirs.length + 1, 4) });
          for (let t = 0; t < 3; t++) {
            base.push(row(k + t * 1e6));
            ours.push(t === 1 ? `${k + t * 1e6},item ${k},changed by the target,category 9` : row(k + t * 1e6));
            theirs.push(...(t === 1 ? [`${k + t * 1e6},new item from the source,1.0,category 1`, row(k + t * 1e6).replace('item', 'thing')] : [row(k + t * 1e6)]));
          }
        } else {
          base.push(row(k));
          ours.push(row(k));
          theirs.push(row(k));
        }
      }
    }
    out.push({ name: '3,000 three-line blocks', base: text(base), ours: text(ours), theirs: text(theirs), blocks });
  }
  // One block of 2,000 lines, each changed by a word, with 20 lines inserted in the target.
  {
    const base = Array.from({ length: 2000 }, (_, k) => `    setting_${k} = compute(${k}, "value ${k * 7}")  # line ${k}`);
    const ours = base.map((l) => l.replace('compute', 'evaluate'));
    for (let j = 0; j < 20; j++) {
      ours.splice(100 * j + j, 0, `    # a note the target added before setting ${100 * j}`);
    }
    const theirs = base.map((l, k) => (k % 3 ? l : l.replace('value', 'amount')));
    out.push({ name: 'one block of 2,000 changed lines', base: text(base), ours: text(ours), theirs: text(theirs), blocks: [{ base: one(1, 2000), ours: one(1, 2020), theirs: one(1, 2000) }] });
  }
  // One block of 3,000 lines that have nothing to do with the base's: the searches' bounds.
  {
    const base = Array.from({ length: 3000 }, (_, k) => `base line ${k}: ${'lorem ipsum dolor '.repeat(1 + (k % 4))}`);
    const ours = Array.from({ length: 3000 }, (_, k) => `${(k * 7919) % 10007} zq ${'xv'.repeat(20 + (k % 13))} ${k}`);
    const theirs = base.map((l) => l.toUpperCase());
    out.push({ name: 'one block of 3,000 unlike lines', base: text(base), ours: text(ours), theirs: text(theirs), blocks: [{ base: one(1, 3000), ours: one(1, 3000), theirs: one(1, 3000) }] });
  }
  // One block of 60 JSON lines of 20 KB that share most of their text, each changed in one value.
  {
    const record = (k, v) => `{"id":${k},${Array.from({ length: 800 }, (_, j) => `"f${j}":"${j === 400 ? v : 'same'}"`).join(',')}}`;
    const base = Array.from({ length: 60 }, (_, k) => record(k, 'old'));
    const ours = Array.from({ length: 60 }, (_, k) => record(k, 'new'));
    const theirs = Array.from({ length: 60 }, (_, k) => record(k, 'other'));
    out.push({ name: 'one block of 60 JSON lines of 20 KB', base: text(base), ours: text(ours), theirs: text(theirs), blocks: [{ base: one(1, 60), ours: one(1, 60), theirs: one(1, 60) }] });
  }
  // A one-line JSON of 54 KB: the target inserts a key at 60 % of the line, the source changes a value at 30 %.
  {
    const entries = Array.from({ length: 2450 }, (_, k) => `"key${k}":"value ${k}"`);
    const json = (list) => `{${list.join(',')}}\n`;
    out.push({
      name: 'a one-line JSON of 54 KB',
      base: json(entries),
      ours: json([...entries.slice(0, 1470), '"inserted":"by the target"', ...entries.slice(1470)]),
      theirs: json(entries.map((e, k) => (k === 735 ? `"key${k}":"changed by the source"` : e))),
      blocks: [{ base: one(1, 1), ours: one(1, 1), theirs: one(1, 1) }],
    });
  }
  return out;
}

/** Every block's excerpt, first with fresh blocks (as when first drawn), then again; in ms: total, the slowest block, again. */
function time(module, c) {
  const file = {
    path: 'f',
    status: 'Conflict',
    baseContent: c.base,
    oursContent: c.ours,
    theirsContent: c.theirs,
    baseContentBase64: null,
    oursContentBase64: null,
    theirsContentBase64: null,
    blocks: c.blocks.map((b) => ({ base: { ...b.base }, ours: { ...b.ours }, theirs: { ...b.theirs } })),
  };
  const placement = module.placeBlocks(file);
  let slowest = 0;
  const t0 = performance.now();
  for (let i = 0; i < file.blocks.length; i++) {
    const t = performance.now();
    module.blockExcerpt(file, placement, i, 80);
    slowest = Math.max(slowest, performance.now() - t);
  }
  const total = performance.now() - t0;
  const t1 = performance.now();
  for (let i = 0; i < file.blocks.length; i++) {
    module.blockExcerpt(file, placement, i, 80);
  }
  return [total, slowest, performance.now() - t1];
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const out = mkdtempSync(join(tmpdir(), 'nuvek-marks-bench-'));
try {
  const modules = [['this tree', await load(join(UI, 'src'), out, 'now')]];
  const rev = process.argv[2];
  if (rev) {
    const old = join(out, 'old');
    execFileSync('sh', ['-c', `mkdir -p "${old}" && git -C "${ROOT}" archive ${rev} ui/src | tar -x -C "${old}"`]);
    symlinkSync(join(UI, 'node_modules'), join(old, 'ui/node_modules'));
    modules.push([rev, await load(join(old, 'ui/src'), out, 'old')]);
  }
  for (const c of cases()) {
    const runs = modules.map(() => []);
    for (let r = 0; r < RUNS; r++) {
      modules.forEach(([, m], k) => runs[k].push(time(m, c)));
    }
    modules.forEach(([name], k) => {
      const pick = (j) => median(runs[k].map((x) => x[j])).toFixed(1);
      console.log(
        `${c.name.padEnd(34)} ${name.padEnd(10)} all blocks ${pick(0).padStart(7)} ms, slowest block ${pick(1).padStart(6)} ms, again ${pick(2).padStart(7)} ms   [load ${loadavg()[0].toFixed(1)}]`,
      );
    });
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
