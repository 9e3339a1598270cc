// What the page benchmarks share outside the page: the real backend behind the built page
// (nuvek-invoke --lines under an address-space limit) and the transport the page is given.
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export const ROOT = resolve(import.meta.dirname, '../..');
export const DIST = process.env.BENCH_DIST ?? join(ROOT, 'ui/dist');
export const INVOKE = join(process.env.NUVEK_BUILD_DIR ?? join(ROOT, 'build'), 'nuvek-invoke');
// The engine runs under an address-space limit, so that a runaway comparison ends with an
// error instead of taking the machine's memory.
const ENGINE_LIMIT = process.env.BENCH_ENGINE_LIMIT ?? String(8 * 1024 ** 3);

/** The backend, answering with each reply's raw line; the value is cut out of it unparsed. */
export function startBackend() {
  const child = spawn('prlimit', [`--as=${ENGINE_LIMIT}`, INVOKE, '--lines'], {
    env: { ...process.env, HOME: join(tmpdir(), 'nuvek-bench-home') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout, crlfDelay: Infinity }).on('line', (line) => {
    const id = Number(/^\{"id":(\d+),/.exec(line)?.[1]);
    const done = waiting.get(id);
    waiting.delete(id);
    if (!done) {
      return;
    }
    const okHead = `{"id":${id},"ok":true,"value":`;
    done(line.startsWith(okHead) ? { ok: true, text: line.slice(okHead.length, -1) } : { ok: false, error: JSON.parse(line).error });
  });
  child.on('exit', () => {
    for (const done of waiting.values()) {
      done({ ok: false, error: 'backend exited' });
    }
  });
  return {
    pid: () => child.pid,
    call(cmd, args) {
      const id = nextId++;
      return new Promise((res) => {
        waiting.set(id, res);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    async must(cmd, args) {
      const r = await this.call(cmd, args);
      if (!r.ok) {
        throw new Error(`${cmd}: ${r.error}`);
      }
      return JSON.parse(r.text);
    },
    stop: () => new Promise((res) => {
      child.on('exit', res);
      child.stdin.end();
    }),
  };
}

/**
 * The serving process's answer to the page's POST /invoke/NAME: the command's reply text
 * (status 200) or its failure text (500), from the backend that `current()` gives at the time;
 * each lirn_diff reply's arguments, time and size are added to its `replies`.
 */
export function pageAnswerer(current) {
  return async (path, argsJson) => {
    const command = path.replace(/^\/invoke\//, '');
    if (command.startsWith('plugin:')) {
      return { status: 200, body: command === 'plugin:app|version' ? '"0.3.7"' : 'null' };
    }
    const { backend, replies } = current();
    const t0 = Date.now();
    const reply = await backend.call(command, JSON.parse(argsJson));
    if (command === 'lirn_diff') {
      replies.push({ args: JSON.parse(argsJson), ms: Date.now() - t0, bytes: reply.text?.length ?? 0 });
    }
    return reply.ok ? { status: 200, body: reply.text } : { status: 500, body: String(reply.error) };
  };
}

/**
 * The init script of a benchmark page: a transport that posts each command to the serving
 * process, reads the reply and decodes it to text, then hands it over in a task of its own (so
 * what follows, decoding the JSON and drawing, is the page's work); then the given in-page
 * helpers; the tutorial prompt is marked as seen.
 */
export function pageScript(helpers) {
  return `window.__nuvekTransport = {
        invoke: async (command, argsJson) => {
          const reply = await fetch('/invoke/' + encodeURIComponent(command), { method: 'POST', body: argsJson });
          const text = new TextDecoder().decode(await reply.arrayBuffer());
          await new Promise((res) => setTimeout(res, 0));
          console.timeStamp('handed over: ' + command);
          if (!reply.ok) { throw text; }
          return text;
        },
        onChannelMessage: () => () => {},
      };
      (${helpers.toString()})();
      if (!sessionStorage.getItem('__seeded')) { sessionStorage.setItem('__seeded', '1');
        localStorage.setItem('lirn-tutorial-prompt-seen', '1'); }`;
}
