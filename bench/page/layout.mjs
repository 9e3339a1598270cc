// Numbering and layout of large generated histories in node, timed. Usage:
//   node bench/page/layout.mjs            (ui/ must have its node_modules installed)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { generateHistory } from './history.mjs';

const UI = resolve(import.meta.dirname, '../../ui');
const { build } = await import(pathToFileURL(join(UI, 'node_modules/rolldown/dist/index.mjs')).href);

const out = mkdtempSync(join(tmpdir(), 'nuvek-layout-bench-'));
try {
  await build({
    input: join(UI, 'src/tree/layout.ts'),
    platform: 'node',
    logLevel: 'silent',
    output: { file: join(out, 'layout.mjs'), format: 'esm' },
  });
  const layout = await import(pathToFileURL(join(out, 'layout.mjs')).href);
  const numbering = layout;
  console.log(`load ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  for (const size of [10000, 50000, 100000]) {
    for (const backwards of [false, true]) {
      const graph = generateHistory(size, backwards);
      const times = [];
      for (let run = 0; run < 5; run++) {
        // A fresh copy each run, so no per-graph memory is reused.
        const g = { ...graph, nodes: graph.nodes.slice() };
        const t0 = performance.now();
        const result = layout.layoutVersionGraph(g, null, null, 1);
        times.push(performance.now() - t0);
        if (!result || result.nodes.length !== size + 1) {
          throw new Error(`layout of ${size} drew ${result?.nodes.length}`);
        }
      }
      times.sort((a, b) => a - b);
      console.log(
        `${String(size).padStart(6)} versions, timestamps ${backwards ? 'backwards' : 'in order '}: numbering + layout median ${times[2].toFixed(0)} ms (min ${times[0].toFixed(0)}, max ${times[4].toFixed(0)})`,
      );
    }
  }
  void numbering;
} finally {
  rmSync(out, { recursive: true, force: true });
}
