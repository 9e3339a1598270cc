// The real command handler, driven through `nuvek-invoke --lines`: one JSON request per line
// in, one reply per line out, answered in any order and matched by id.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export function startBackend(invokePath, env) {
  const child = spawn(invokePath, ['--lines'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: child.stdout }).on('line', (line) => {
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      return;
    }
    const done = waiting.get(reply.id);
    waiting.delete(reply.id);
    done?.(reply);
  });
  child.on('exit', () => {
    for (const done of waiting.values()) {
      done({ ok: false, error: 'backend exited' });
    }
    waiting.clear();
  });
  return {
    /** Resolves with {ok, value} or {ok:false, error}. */
    call(cmd, args) {
      const id = nextId++;
      return new Promise((resolve) => {
        waiting.set(id, resolve);
        child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      });
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}
