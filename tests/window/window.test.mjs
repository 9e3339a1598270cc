// The real NUVEK window under Xvfb and openbox, driven through its debugging port.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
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
    await sleep(300);
    // Sizes seen while maximised are not remembered: the size from before is what gets written.
    assert.deepEqual(await app.invoke('plugin:window|toggle_maximize', { label: 'main' }), { ok: true, value: null });
    await waitFor('the maximised window', async () => app.geometry().width === 1920);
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
