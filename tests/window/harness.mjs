// Starts the real program under Xvfb with a window manager, connects Playwright to its page, and
// offers the few helpers the tests need. Every process it starts is stopped by its own id.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import zlib from 'node:zlib';
import { WebSocket } from 'ws';
import { startCdpProxy } from './cdp_proxy.mjs';

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const program = path.join(process.env.NUVEK_BUILD_DIR ?? path.join(root, 'build'), 'src/host/nuvek');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long the tests wait for the program, the window manager or the page to reach the state they
// check. The window's engine runs the page several times slower than a browser, and many times
// slower again while the machine is busy with builds; a test that is wrong still fails, later.
const WINDOW_WAIT = 60_000;
/** For work that takes seconds even on a quiet machine: big files compared. */
const SLOW_WAIT = 180_000;

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, '127.0.0.1', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

async function waitFor(what, probe, timeoutMs = WINDOW_WAIT) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; ) {
    const v = await probe().catch(() => undefined);
    if (v) {
      return v;
    }
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * One X display with a window manager, shared by the tests of a file. Xvfb picks a free display
 * number itself (-displayfd) and keeps its screen in a file, so a picture of the whole screen,
 * native dialogs included, needs no extra tool.
 */
export async function startDisplay() {
  const fbdir = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvek-fb-'));
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-fbdir', fbdir],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
  );
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  const display = `:${number}`;
  // The window manager runs its start-up command once it manages the screen: windows mapped
  // before that would be placed and sized without it.
  const managing = path.join(fbdir, 'wm-ready');
  const wm = spawn('openbox', ['--startup', `touch ${managing}`], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await waitFor('the window manager', async () => fs.existsSync(managing));
  return {
    display,
    /** Writes the whole screen as a PNG file. */
    screenshot(file) {
      fs.writeFileSync(file, xwdToPng(fs.readFileSync(path.join(fbdir, 'Xvfb_screen0'))));
    },
    /** The colour shown at a point of the screen now, as [red, green, blue]. */
    pixel(x, y) {
      const fd = fs.openSync(path.join(fbdir, 'Xvfb_screen0'), 'r');
      try {
        const header = Buffer.alloc(100);
        fs.readSync(fd, header, 0, 100, 0);
        const f = xwdFields(header);
        const at = f.pixels + y * f.bytesPerLine + x * 4;
        const word = Buffer.alloc(4);
        fs.readSync(fd, word, 0, 4, at);
        return f.rgb(word, 0);
      } finally {
        fs.closeSync(fd);
      }
    },
    stop() {
      wm.kill('SIGTERM');
      xvfb.kill('SIGTERM');
      fs.rmSync(fbdir, { recursive: true, force: true });
    },
  };
}

// Xvfb's screen file is an XWD image: a header of big-endian 32-bit fields, the window name, the
// colour map, then the rows. At depth 24 each pixel is 32 bits with the masks of the header.
function xwdFields(xwd) {
  const field = (i) => xwd.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [
    field(0), field(4), field(5), field(7), field(11), field(12), field(19),
  ];
  if (bitsPerPixel !== 32) {
    throw new Error(`unexpected screen format: ${bitsPerPixel} bits per pixel`);
  }
  const shift = (mask) => 31 - Math.clz32(mask & -mask);
  const masks = [field(14), field(15), field(16)].map((mask) => [mask, shift(mask)]);
  return {
    width,
    height,
    bytesPerLine,
    pixels: headerSize + ncolors * 12,
    rgb(buffer, at) {
      const v = byteOrder === 0 ? buffer.readUInt32LE(at) : buffer.readUInt32BE(at);
      return masks.map(([mask, s]) => (v & mask) >>> s);
    },
  };
}

function xwdToPng(xwd) {
  const f = xwdFields(xwd);
  const { width, height } = f;
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    const out = y * (width * 3 + 1);
    raw[out] = 0; // no filter
    for (let x = 0; x < width; x++) {
      raw.set(f.rgb(xwd, f.pixels + y * f.bytesPerLine + x * 4), out + 1 + x * 3);
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', zlib.deflateSync(raw)),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function pngChunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let crc = 0xffffffff;
  for (const b of body) {
    crc = crcTable[(crc ^ b) & 0xff] ^ (crc >>> 8);
  }
  const out = Buffer.alloc(body.length + 8);
  out.writeUInt32BE(data.length, 0);
  body.copy(out, 4);
  out.writeUInt32BE((crc ^ 0xffffffff) >>> 0, body.length + 4);
  return out;
}

function xdotool(display, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString().trim();
}

/**
 * The program, started with its own profile folder (HOME) and an optional settings.json. `args`
 * go to the program; `launcher`, when given, is a command that starts the program itself (as the
 * desktop's menu does), so the program is then found through its window and stopped by its id.
 * `home` is an existing profile folder to use.
 */
export async function startApp(display, { settings, playwright = true, args = [], launcher = null, home: given } = {}) {
  const home = given ?? fs.mkdtempSync(path.join(os.tmpdir(), 'nuvek-window-'));
  if (settings) {
    fs.mkdirSync(path.join(home, '.lirn-gui'));
    fs.writeFileSync(path.join(home, '.lirn-gui/settings.json'), JSON.stringify(settings, null, 2));
  }
  const port = await freePort();
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    DISPLAY: display.display,
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QT_QUICK_BACKEND: 'software',
  };
  delete env.USERPROFILE;
  if (process.getuid?.() === 0) {
    env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  }
  let log = '';
  const child = launcher
    ? spawn(launcher[0], launcher.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const launched = new Promise((resolve) => child.on('exit', (code) => resolve(code)));

  await waitFor('the debugging port', async () => {
    const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    return list.some((t) => t.type === 'page' && t.url.startsWith('nuvek://app/'));
  });
  const proxy = playwright ? await startCdpProxy(port) : null;
  const browser = playwright ? await chromium.connectOverCDP(proxy.url, { timeout: WINDOW_WAIT }) : null;
  browser?.contexts()[0].setDefaultTimeout(WINDOW_WAIT);
  const page = browser ? browser.contexts()[0].pages()[0] : null;
  await page?.waitForLoadState('load');
  const windowId = await waitFor('the window', async () =>
    xdotool(display.display, 'search', '--name', '^NUVEK - Version Control$').split('\n')[0],
  );
  // A launcher hands the program over and ends: the program is then the window's process.
  const pid = launcher ? Number(xdotool(display.display, 'getwindowpid', windowId)) : child.pid;
  const alive = () => {
    try {
      process.kill(pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const exited = launcher
    ? waitFor('the program to end', async () => !alive(), 24 * 3600_000).then(() => null)
    : launched;

  const app = {
    home,
    pid,
    page,
    windowId,
    exited,
    log: () => log,
    settingsFile: path.join(home, '.lirn-gui/settings.json'),
    /** Inner size and outer position as the window system sees them. */
    geometry() {
      const out = xdotool(display.display, 'getwindowgeometry', '--shell', windowId);
      const v = Object.fromEntries(out.split('\n').map((l) => l.split('=')));
      return { x: +v.X, y: +v.Y, width: +v.WIDTH, height: +v.HEIGHT };
    },
    xdotool: (...args) => xdotool(display.display, ...args),
    /** The page targets the engine lists on its own debugging port. */
    pageTargets: async () =>
      (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).filter((t) => t.type === 'page'),
    /**
     * Evaluates an expression over a separate, plain debugging connection. Used where Playwright's
     * own session would wait for a popup target that the program never lets exist.
     */
    rawEvaluate: async (expression) => {
      const target = (await app.pageTargets())[0];
      const ws = new WebSocket(target.webSocketDebuggerUrl);
      await new Promise((resolve, reject) => {
        ws.on('open', resolve);
        ws.on('error', reject);
      });
      const reply = await new Promise((resolve) => {
        ws.on('message', (m) => resolve(JSON.parse(m.toString())));
        ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true } }));
      });
      ws.close();
      return reply.result?.result?.value;
    },
    /** Calls the bridge from inside the page; resolves {ok, value} or {ok: false, error}. */
    invoke: (command, args = {}) => page.evaluate(bridgeCall, { command, args }),
    async stop() {
      await browser?.close().catch(() => {});
      await proxy?.close();
      if (launcher) {
        if (alive()) {
          process.kill(pid, 'SIGTERM');
        }
      } else if (child.exitCode === null) {
        child.kill('SIGTERM');
      }
      await exited;
      if (!given) {
        fs.rmSync(home, { recursive: true, force: true });
      }
    },
  };
  return app;
}

// Runs in the page. A minimal client of the channel protocol that shares the transport with the
// page's own client: it uses request ids far above the page's and hands every message it does
// not own to the page's handler. A long reply comes as pieces first (kept here too, by reply
// number); the number of pieces of the last call is left in `__windowTestPieces`.
function bridgeCall({ command, args }) {
  const w = window;
  if (!w.__windowTestBridge) {
    const t = w.qt.webChannelTransport;
    const previous = t.onmessage;
    const waiting = new Map();
    const pieces = new Map();
    let pieceSignal = -1;
    let next = 1e9;
    t.onmessage = (event) => {
      const m = JSON.parse(event.data);
      if (m.type === 10 && waiting.has(m.id)) {
        waiting.get(m.id)(m.data);
        waiting.delete(m.id);
        return;
      }
      if (m.type === 1 && m.object === 'bridge' && m.signal === pieceSignal) {
        pieces.set(m.args[0], [...(pieces.get(m.args[0]) ?? []), m.args[1]]);
      }
      previous?.call(t, event);
    };
    const request = (m) =>
      new Promise((resolve) => {
        const id = next++;
        waiting.set(id, resolve);
        t.send(JSON.stringify({ ...m, id }));
      });
    const ready = request({ type: 3 }).then((objects) => {
      pieceSignal = objects.bridge.signals.find(([name]) => name === 'replyPiece')?.[1] ?? -1;
      if (pieceSignal >= 0) {
        t.send(JSON.stringify({ type: 7, object: 'bridge', signal: pieceSignal }));
      }
      return objects.bridge.methods.find(([name]) => name === 'invoke')[1];
    });
    w.__windowTestBridge = async (cmd, a) => {
      const method = await ready;
      let reply = await request({ type: 6, object: 'bridge', method, args: [cmd, JSON.stringify(a)] });
      w.__windowTestPieces = 1;
      if (reply.startsWith('{"pieces":')) {
        const named = JSON.parse(reply);
        const held = pieces.get(named.reply) ?? [];
        pieces.delete(named.reply);
        if (held.length !== named.pieces) {
          return { ok: false, error: `${held.length} of ${named.pieces} pieces arrived` };
        }
        w.__windowTestPieces = held.length;
        reply = held.join('');
      }
      return JSON.parse(reply);
    };
  }
  return w.__windowTestBridge(command, args);
}

/**
 * Answers the tutorial a first start offers over the start screen, once the page has decided
 * whether to offer it (it does unless this profile answered it before).
 */
async function answerTutorial(page) {
  await page.waitForFunction(
    () => document.querySelector('[data-testid="tutorial-no"]') || localStorage.getItem('lirn-tutorial-prompt-seen') === '1',
  );
  const notNow = page.getByTestId('tutorial-no');
  if ((await notNow.count()) > 0) {
    await notNow.click();
  }
}

export { answerTutorial, sleep, waitFor, root, SLOW_WAIT, WINDOW_WAIT };
