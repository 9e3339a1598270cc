// The real NUVEK window under Xvfb and openbox, driven through its debugging port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { root, sleep, startApp, startDisplay, waitFor } from './harness.mjs';

const outDir = path.join(root, 'tests/window/out');
let display;

before(async () => {
  display = await startDisplay();
  fs.mkdirSync(outDir, { recursive: true });
});
after(() => display?.stop());

describe('a first start without settings', () => {
  let app;
  let bigFolder;
  before(async () => {
    app = await startApp(display);
    // Enough files that a scan of them takes a while on a worker thread.
    bigFolder = path.join(app.home, 'big');
    for (let d = 0; d < 40; d++) {
      fs.mkdirSync(path.join(bigFolder, `d${d}`), { recursive: true });
      for (let f = 0; f < 250; f++) {
        fs.writeFileSync(path.join(bigFolder, `d${d}`, `f${f}.txt`), `file ${d}/${f}\n`);
      }
    }
  });
  after(() => app?.stop());

  test('opens at 960x540, titled, and cannot be made smaller', async () => {
    assert.deepEqual(
      { width: app.geometry().width, height: app.geometry().height },
      { width: 960, height: 540 },
    );
    assert.equal(app.xdotool('getwindowname', app.windowId), 'NUVEK - Version Control');
    assert.deepEqual(await app.page.evaluate(() => [innerWidth, innerHeight]), [960, 540]);
    app.xdotool('windowsize', app.windowId, '600', '400');
    await sleep(500);
    const g = app.geometry();
    assert.ok(g.width >= 960 && g.height >= 540, `shrunk to ${g.width}x${g.height}`);
  });

  test('answers a command round trip', async () => {
    const settings = await app.invoke('get_settings');
    assert.equal(settings.ok, true);
    assert.equal(settings.value.language, 'zh-CN');
    assert.equal(settings.value.window_width, null);
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.3.7' });
    assert.deepEqual(await app.invoke('lirn_no_such_command'), {
      ok: false,
      error: 'Command lirn_no_such_command not found',
    });
  });

  test('sends a reply of megabytes in pieces that join back into it', async () => {
    const project = path.join(app.home, 'long-reply');
    fs.mkdirSync(project);
    assert.equal((await app.invoke('lirn_init', { path: project })).ok, true);
    // The reply's envelope begins {"ok":true,"value":" (20 units): a pair straddles the end
    // of the first piece of 2^20 units, and others follow to the last piece.
    const content = `${'a'.repeat(2 ** 20 - 21)}😀 ${'ß😀 "x" \\ 中\n'.repeat(150000)}`;
    assert.equal((await app.invoke('lirn_set_ignore', { path: project, content })).ok, true);
    const reply = await app.invoke('lirn_get_ignore', { path: project });
    assert.equal(reply.ok, true, reply.error);
    assert.ok(reply.value === content, `the content came back changed (${reply.value.length} units)`);
    assert.ok((await app.page.evaluate(() => window.__windowTestPieces)) >= 3);
  });

  test('keeps the page responsive while an asynchronous command runs', async () => {
    const order = await app.page.evaluate(async (folder) => {
      const seen = [];
      let ticks = 0;
      let running = true;
      const tick = () => {
        ticks += 1;
        if (running) {
          setTimeout(tick, 0);
        }
      };
      tick();
      const slow = window
        .__windowTestBridge('lirn_workdir_changed', { path: folder })
        .then(() => seen.push(`async after ${ticks} ticks`));
      const fast = window.__windowTestBridge('get_settings', {}).then((r) => seen.push(`sync ${r.ok}`));
      await Promise.all([slow, fast]);
      running = false;
      return { seen, ticks };
    }, bigFolder);
    assert.equal(order.seen[0], 'sync true');
    assert.match(order.seen[1], /^async after \d+ ticks$/);
    assert.ok(order.ticks > 1, 'the page ran while the command was working');
  });

  test('refuses framework commands outside the access list', async () => {
    assert.deepEqual(await app.invoke('plugin:fs|write_file', { path: '/tmp/x', data: [] }), {
      ok: false,
      error: 'plugin:fs|write_file not allowed on window main',
    });
    assert.deepEqual(await app.invoke('plugin:window|set_title', { label: 'main', value: 'x' }), {
      ok: false,
      error: 'plugin:window|set_title not allowed on window main',
    });
    assert.deepEqual(await app.invoke('plugin:menu|new', {}), {
      ok: false,
      error: 'plugin:menu|new is not available in this program',
    });
  });

  test('shows the page (screenshot)', async () => {
    const file = path.join(outDir, 'window.png');
    await app.page.screenshot({ path: file });
    assert.ok(fs.statSync(file).size > 1000);
  });
  test('stays on its own page: no navigation away, no remote requests', async () => {
    await app.page.evaluate(() => {
      location.href = 'https://example.com/';
    });
    await sleep(500);
    assert.equal(app.page.url(), 'nuvek://app/index.html');
    const remote = await app.page.evaluate(
      () =>
        new Promise((resolve) => {
          const xhr = new XMLHttpRequest();
          xhr.onload = () => resolve('loaded');
          xhr.onerror = () => resolve('blocked');
          xhr.open('GET', 'http://127.0.0.1:9/');
          xhr.send();
        }),
    );
    assert.equal(remote, 'blocked');
  });

});

describe('a slow command of the synchronous class', () => {
  let app;
  let project;
  let hash;
  before(async () => {
    app = await startApp(display);
    // Random bytes do not compress, so exporting this version takes real work: about a second
    // even with every core deflating pieces of the large files side by side.
    project = path.join(app.home, 'large');
    fs.mkdirSync(project);
    for (let i = 0; i < 10; i++) {
      const file = fs.openSync(path.join(project, `random-${i}.bin`), 'w');
      for (let mb = 0; mb < 50; mb++) {
        fs.writeSync(file, crypto.randomBytes(1 << 20));
      }
      fs.closeSync(file);
    }
    assert.equal((await app.invoke('lirn_init', { path: project })).ok, true);
    const saved = await app.invoke('lirn_save', { path: project, message: 'large' });
    assert.equal(saved.ok, true, saved.error);
    hash = saved.value.hash;
  });
  after(() => app?.stop());

  test('holds back neither the window nor the commands sent after it, and keeps its own order', async () => {
    const exports = path.join(app.home, 'exports');
    fs.mkdirSync(exports);
    const small = path.join(app.home, 'small');
    fs.mkdirSync(small);
    // A square that changes colour ten times a second; what reaches the screen shows whether the
    // window still paints. (The page's own frame counter keeps running even when the window's
    // thread is held, so it proves nothing.)
    await app.page.evaluate(() => {
      const square = document.createElement('div');
      square.style.cssText =
        'position:fixed;left:300px;top:200px;width:100px;height:100px;z-index:2147483647;background:#f00';
      document.body.append(square);
      let flips = 0;
      window.__flipTimer = setInterval(() => {
        flips += 1;
        square.style.background = flips % 2 ? '#00f' : '#f00';
      }, 100);
      window.__flipSquare = square;
    });
    const result = app.page.evaluate(
      async ({ project, hash, exports, small }) => {
        const call = window.__windowTestBridge;
        const order = [];
        const start = performance.now();
        const at = (name) => (reply) => {
          order.push(name);
          return { ok: reply.ok, error: reply.error, ms: performance.now() - start };
        };
        const exported = call('lirn_export_version', { path: project, hash, destDir: exports, label: 'large' })
          .then(at('export'));
        const ignore = call('lirn_get_ignore', { path: project }).then(at('get_ignore'));
        const changed = call('lirn_workdir_changed', { path: small }).then(at('workdir_changed'));
        const settings = call('get_settings', {}).then(at('get_settings'));
        const [e, i, c, s] = await Promise.all([exported, ignore, changed, settings]);
        clearInterval(window.__flipTimer);
        window.__flipSquare.remove();
        return { order, export: e, ignore: i, changed: c, settings: s };
      },
      { project, hash, exports, small },
    );
    // Sampled from the screen, apart from the debugging connection: that is served on the
    // window's thread too.
    let finished = false;
    result.finally(() => (finished = true)).catch(() => {});
    const g = app.geometry();
    const colours = [];
    while (!finished) {
      colours.push(display.pixel(g.x + 350, g.y + 250).join(','));
      if (colours.length === 5) {
        display.screenshot(path.join(outDir, 'window-during-export.png'));
      }
      await sleep(70);
    }
    const seen = await result;
    const changes = colours.filter((c, i) => i > 0 && c !== colours[i - 1]).length;
    console.log(
      `export ${seen.export.ms.toFixed(0)} ms, ${changes} colour changes on screen in ` +
        `${colours.length} samples; workdir_changed ${seen.changed.ms.toFixed(0)} ms, ` +
        `get_settings ${seen.settings.ms.toFixed(0)} ms`,
    );
    assert.equal(seen.export.ok, true, seen.export.error);
    assert.equal(seen.ignore.ok, true, seen.ignore.error);
    // Long enough that the rest would have waited visibly behind it.
    assert.ok(seen.export.ms > 800, `the export took only ${seen.export.ms} ms: make the version larger`);
    assert.ok(seen.changed.ms <= 200, `lirn_workdir_changed answered after ${seen.changed.ms} ms`);
    assert.ok(seen.settings.ms <= 200, `get_settings answered after ${seen.settings.ms} ms`);
    // Commands of the synchronous class still run one after the other, in the order sent.
    assert.deepEqual(seen.order.slice(-2), ['export', 'get_ignore']);
    // The window kept painting while the export ran.
    assert.ok(changes >= 4, `the square changed ${changes} times on screen: ${colours.join(' ')}`);
  });
});

describe('the frameless window at its edges, and the page asking the user', () => {
  let app;
  before(async () => {
    app = await startApp(display);
  });
  after(() => app?.stop());

  // Presses at (x, y) on the screen, moves by (dx, dy) in steps as a hand would, and lets go.
  const drag = async (x, y, dx, dy) => {
    app.xdotool('mousemove', String(x), String(y));
    await sleep(150);
    app.xdotool('mousedown', '1');
    await sleep(150);
    const steps = 10;
    for (let i = 1; i <= steps; i++) {
      app.xdotool('mousemove', String(Math.round(x + (dx * i) / steps)), String(Math.round(y + (dy * i) / steps)));
      await sleep(40);
    }
    await sleep(150);
    app.xdotool('mouseup', '1');
    await sleep(300);
  };
  const settled = async (what, check) => waitFor(what, async () => check(app.geometry())).catch(() => {});
  // What the program has seen of its own geometry (the page learns it from the window): the
  // geometry it records.
  const seenByProgram = (g) =>
    waitFor('the program to see its geometry', async () => {
      const seen = await app.page.evaluate(() => [screenX, screenY, outerWidth, outerHeight]);
      return seen.join() === [g.x, g.y, g.width, g.height].join();
    }).catch(() => {});

  test('shows alerts and confirmations in message boxes of its own, titled like the window', async () => {
    // Playwright would answer the page's boxes itself; here a person answers them.
    const leaveOpen = () => {};
    app.page.on('dialog', leaveOpen);
    const boxes = () =>
      app
        .xdotool('search', '--name', '^NUVEK - Version Control$')
        .split('\n')
        .filter((id) => id && id !== app.windowId);
    const answer = async (key) => {
      const [box] = await waitFor('the message box', async () => boxes().length === 1 && boxes());
      assert.equal(app.xdotool('getwindowname', box), 'NUVEK - Version Control');
      app.xdotool('windowactivate', '--sync', box);
      app.xdotool('key', key);
      await waitFor('the box to close', async () => boxes().length === 0);
    };
    try {
      const alerted = app.page.evaluate(() => {
        alert('Exported to /tmp/exports/large <1>.zip');
        return 'the page runs on';
      });
      await waitFor('the message box', async () => boxes().length === 1);
      assert.throws(() => app.xdotool('search', '--name', 'Javascript'));
      await sleep(300);
      display.screenshot(path.join(outDir, 'window-alert.png'));
      await answer('Return');
      assert.equal(await alerted, 'the page runs on');

      const confirmed = app.page.evaluate(() => confirm('Remove the unreachable versions?'));
      await answer('Return');
      assert.equal(await confirmed, true);
      const refused = app.page.evaluate(() => confirm('Remove the unreachable versions?'));
      await answer('Escape');
      assert.equal(await refused, false);
    } finally {
      app.page.off('dialog', leaveOpen);
    }
  });
  test('is resized by its edges and corners, never below 960x540, and remembers the size', async () => {
    const start = app.geometry();
    assert.deepEqual([start.width, start.height], [960, 540]);

    // The right edge, outwards.
    await drag(start.x + start.width - 2, start.y + 270, 200, 0);
    await settled('the wider window', (g) => g.width > 1100);
    let g = app.geometry();
    assert.ok(g.width >= 1140 && g.width <= 1180, `right edge: ${g.width}x${g.height}`);
    assert.equal(g.height, 540);
    assert.equal(g.x, start.x);

    // The bottom-right corner, outwards in both directions; a picture of the resize cursor first.
    app.xdotool('mousemove', String(g.x + g.width - 2), String(g.y + g.height - 2));
    await sleep(300);
    display.screenshot(path.join(outDir, 'window-resize-corner.png'));
    await drag(g.x + g.width - 2, g.y + g.height - 2, 100, 80);
    await settled('the larger window', (n) => n.height > 600);
    const grown = app.geometry();
    assert.ok(grown.width >= g.width + 80, `corner: ${grown.width}x${grown.height}`);
    assert.ok(grown.height >= 600, `corner: ${grown.width}x${grown.height}`);
    assert.deepEqual([grown.x, grown.y], [g.x, g.y]);

    // The left and top edges, inwards far past the minimum: the window stops at 960x540.
    await drag(grown.x + 1, grown.y + 300, 500, 0);
    await drag(grown.x + 300, grown.y + 1, 0, 400);
    await settled('the smallest window', (n) => n.width === 960 && n.height === 540);
    g = app.geometry();
    assert.deepEqual([g.width, g.height], [960, 540]);
    assert.deepEqual(await app.page.evaluate(() => [innerWidth, innerHeight]), [960, 540]);

    // Back out by the top-left corner; the size at close is the one remembered.
    await drag(g.x + 1, g.y + 1, -150, -100);
    await settled('the window grown to the top left', (n) => n.width > 1050 && n.height > 600);
    const last = app.geometry();
    assert.ok(last.width >= 1090 && last.height >= 620, `top-left corner: ${last.width}x${last.height}`);
    assert.ok(last.x < g.x && last.y < g.y, 'the top-left corner moved');
    display.screenshot(path.join(outDir, 'window-resized.png'));
    await seenByProgram(last);
    await app.invoke('plugin:window|close', { label: 'main' }).catch(() => {});
    assert.equal(await app.exited, 0);
    const saved = JSON.parse(fs.readFileSync(app.settingsFile, 'utf8'));
    assert.deepEqual(
      [saved.window_width, saved.window_height, saved.window_x, saved.window_y],
      [last.width, last.height, last.x, last.y],
    );
  });

});

describe('a start with saved geometry', () => {
  let app;
  before(async () => {
    app = await startApp(display, {
      settings: {
        language: 'en-US',
        theme_color: 'blue',
        theme_mode: 'light',
        auto_update: false,
        window_width: 1200,
        window_height: 800,
        window_x: 100,
        window_y: 80,
      },
    });
  });
  after(() => app?.stop());

  test('restores size and position, and writes the last normal geometry back at close, even when maximised', async () => {
    assert.deepEqual(app.geometry(), { x: 100, y: 80, width: 1200, height: 800 });
    app.xdotool('windowsize', app.windowId, '1300', '850');
    app.xdotool('windowmove', app.windowId, '150', '90');
    await waitFor('the new geometry', async () => {
      const g = app.geometry();
      return g.width === 1300 && g.x === 150;
    });
    // Seen by the program too, which records it.
    await waitFor('the program to see its new geometry', async () =>
      (await app.page.evaluate(() => [screenX, screenY, outerWidth, outerHeight])).join() === '150,90,1300,850',
    ).catch(() => {});
    const maximiseName = () => app.page.locator('[data-window-button="maximize"]').getAttribute('aria-label');
    assert.equal(await maximiseName(), 'Maximise');
    // Sizes seen while maximised are not remembered: the size from before is what gets written.
    assert.deepEqual(await app.invoke('plugin:window|toggle_maximize', { label: 'main' }), { ok: true, value: null });
    await waitFor('the maximised window', async () => app.geometry().width === 1920);
    // The same button now restores, and says so.
    await waitFor('the button named Restore', async () => (await maximiseName()) === 'Restore');
    // The window may be gone before the reply reaches the page; the exit code tells.
    await app.invoke('plugin:window|close', { label: 'main' }).catch(() => {});
    assert.equal(await app.exited, 0);
    const saved = JSON.parse(fs.readFileSync(app.settingsFile, 'utf8'));
    assert.equal(saved.language, 'en-US');
    assert.equal(saved.theme_mode, 'light');
    assert.equal(saved.window_width, 1300);
    assert.equal(saved.window_height, 850);
    assert.equal(saved.window_x, 150);
    assert.equal(saved.window_y, 90);
  });
});

describe('a start with a saved position off every screen', () => {
  let app;
  before(async () => {
    app = await startApp(display, {
      settings: {
        language: 'zh-CN',
        theme_color: 'purple',
        theme_mode: 'dark',
        auto_update: true,
        window_width: 1000,
        window_height: 600,
        window_x: 5000,
        window_y: 100,
      },
    });
  });
  after(() => app?.stop());

  test('restores the size but lets the window manager place it', async () => {
    const g = app.geometry();
    assert.deepEqual({ width: g.width, height: g.height }, { width: 1000, height: 600 });
    assert.ok(g.x < 1920 && g.y < 1080, `placed at ${g.x},${g.y}`);
  });
});

// Without Playwright attached: its session would hold the page while it waits for the popup
// target that the program never lets exist.
describe('a window asked to open another', () => {
  let app;
  before(async () => {
    app = await startApp(display, { playwright: false });
  });
  after(() => app?.stop());

  test('opens no new windows', async () => {
    const closed = await app.rawEvaluate(
      "new Promise((resolve) => { const w = window.open('nuvek://app/index.html'); setTimeout(() => resolve(w === null || w.closed), 500); })",
    );
    assert.equal(closed, true);
    assert.equal((await app.pageTargets()).length, 1);
  });
});
