// One page in Debian's Chromium, with the host's transport supplied by the test: the
// program's commands go to the real backend, framework commands get fixed answers.
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM } from './chromium.js';
import { startBackend } from './backend.js';
import { serveDist } from './server.js';
import { UI_WAIT } from './waits.js';

const ROOT = resolve(import.meta.dirname, '../../..');
export const DIST = join(ROOT, 'ui/dist');
export const INVOKE = join(process.env.NUVEK_BUILD_DIR ?? join(ROOT, 'build'), 'nuvek-invoke');


export function missingPrerequisite() {
  if (!existsSync(join(DIST, 'index.html'))) {
    return `the page is not built (${DIST})`;
  }
  if (!existsSync(INVOKE)) {
    return `nuvek-invoke is not built (${INVOKE})`;
  }
  if (!existsSync('/usr/bin/chromium')) {
    return 'Debian chromium is not installed';
  }
  return null;
}

// Runs in the page before its own code: the transport the page picks up from the window.
function pageTransport() {
  const listeners = new Set();
  window.__nuvekTransport = {
    invoke: async (command, argsJson) => {
      const reply = await window.__nuvekInvoke(command, argsJson);
      if (!reply.ok) {
        throw reply.error;
      }
      return JSON.stringify(reply.value ?? null);
    },
    onChannelMessage: (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

export async function startHarness({ storage = {}, viewport = { width: 1100, height: 640 } } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'nuvek-e2e-home-'));
  const env = { ...process.env, HOME: home, USERPROFILE: '' };
  delete env.USERPROFILE;
  const backend = startBackend(INVOKE, env);
  const server = await serveDist(DIST);
  const browser = await chromium.launch(CHROMIUM);
  const context = await browser.newContext({ viewport });
  // Every wait and action on the page, unless a test says otherwise: limits that hold while the
  // machine is busy.
  context.setDefaultTimeout(UI_WAIT);
  const framework = {
    'plugin:app|version': () => ({ ok: true, value: '0.3.7' }),
    'plugin:updater|check': () => ({ ok: true, value: null }),
    'plugin:dialog|open': () => ({ ok: true, value: harness.nextPickedFolder }),
  };
  const harness = {
    home,
    backend,
    context,
    page: null,
    calls: [],
    nextPickedFolder: null,
    /**
     * Set by a test to keep a command's calls from the backend until the promise it returns
     * settles (for example, to see the page while a reply is on its way); null passes them on.
     */
    hold: null,
    async stop() {
      await browser.close();
      server.close();
      backend.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
  await context.exposeBinding('__nuvekInvoke', async (_source, command, argsJson) => {
    const args = JSON.parse(argsJson);
    harness.calls.push({ command, args });
    if (command.startsWith('plugin:')) {
      const answer = framework[command];
      return answer ? answer(args) : { ok: true, value: null };
    }
    await harness.hold?.(command, args);
    return backend.call(command, args);
  });
  await context.addInitScript(pageTransport);
  await context.addInitScript((entries) => {
    if (!sessionStorage.getItem('__seeded')) {
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) {
        localStorage.setItem(k, v);
      }
    }
  }, { 'lirn-tutorial-prompt-seen': '1', ...storage });
  harness.page = await context.newPage();
  await harness.page.goto(server.url);
  return harness;
}

/** Names the first of `commands` that the built backend does not offer, or null. */
export async function backendLacks(commands) {
  const home = mkdtempSync(join(tmpdir(), 'nuvek-e2e-probe-'));
  const backend = startBackend(INVOKE, { ...process.env, HOME: home });
  try {
    for (const cmd of commands) {
      const reply = await backend.call(cmd, { path: join(home, 'none') });
      if (!reply.ok && String(reply.error).startsWith('not available in this build')) {
        return `the backend does not offer ${cmd} yet`;
      }
    }
    return null;
  } finally {
    backend.stop();
    rmSync(home, { recursive: true, force: true });
  }
}
