// The Debian package as a user meets it: installed with apt-get, started from its menu entry
// without a terminal, given a folder to open, and removed again without a trace. It changes the
// system, so scripts/test runs it only as root; NUVEK_DEB names the package file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startApp, startDisplay, waitFor } from './harness.mjs';

const deb = path.resolve(process.env.NUVEK_DEB ?? '');
const ID = 'com.lirn.gui';
const entry = `/usr/share/applications/${ID}.desktop`;
const run = (program, ...args) =>
  execFileSync(program, args, { encoding: 'utf8', env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
const apt = (...args) => run('apt-get', '-o', 'DPkg::Lock::Timeout=900', '-y', '-qq', ...args);
const installed = () => {
  try {
    return execFileSync('dpkg-query', ['-W', '-f=${Status}', 'nuvek'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).includes('ok installed');
  } catch {
    return false;
  }
};

let display;
let files = [];
let home;

before(() => {
  assert.ok(fs.existsSync(deb), `no package at ${deb}: build it with scripts/package`);
  assert.equal(installed(), false, 'nuvek is installed already; this test installs and removes it itself');
  display = null;
});
after(() => {
  display?.stop();
  if (installed()) {
    apt('remove', 'nuvek');
  }
  if (home) {
    fs.rmSync(home, { recursive: true, force: true });
  }
});

describe('the Debian package', () => {
  test('passes the package, desktop entry and metadata checks', () => {
    run('lintian', '--fail-on', 'error,warning', deb);
    const fields = run('dpkg-deb', '--field', deb, 'Package', 'Architecture', 'Depends');
    assert.match(fields, /^Package: nuvek$/m);
    assert.match(fields, /^Architecture: amd64$/m);
    // Found by the library scan, and the pieces loaded at run time.
    for (const dep of ['libqt6webenginecore6 ', 'libqt6webenginecore6-bin', 'libsodium23', 'qt6-qpa-plugins']) {
      assert.ok(fields.includes(dep), `Depends lacks ${dep}: ${fields}`);
    }
  });

  test('installs with apt-get, with every file in place', () => {
    apt('install', deb.startsWith('/') ? deb : `./${deb}`);
    assert.ok(installed());
    files = run('dpkg', '-L', 'nuvek').split('\n').filter(Boolean);
    const expected = [
      '/usr/bin/nuvek',
      entry,
      `/usr/share/metainfo/${ID}.metainfo.xml`,
      '/usr/share/man/man1/nuvek.1.gz',
      '/usr/share/doc/nuvek/copyright',
      '/usr/share/doc/nuvek/changelog.gz',
      '/usr/share/nuvek/package',
      `/usr/share/icons/hicolor/scalable/apps/${ID}.svg`,
      ...[16, 24, 32, 48, 64, 128, 256, 512].map((n) => `/usr/share/icons/hicolor/${n}x${n}/apps/${ID}.png`),
    ];
    for (const f of expected) {
      assert.ok(files.includes(f), `the package lacks ${f}`);
      assert.ok(fs.existsSync(f), `${f} is not on disk`);
    }
    for (const n of [16, 512]) {
      const png = fs.readFileSync(`/usr/share/icons/hicolor/${n}x${n}/apps/${ID}.png`);
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [n, n]);
    }
    run('desktop-file-validate', entry);
    run('appstreamcli', 'validate', '--no-net', `/usr/share/metainfo/${ID}.metainfo.xml`);
    assert.match(run('man', '-l', '/usr/share/man/man1/nuvek.1.gz'), /nuvek \[folder\]/);
  });

  test('starts from its menu entry and opens the folder it is given', async () => {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'nuvek-package-'));
    const project = path.join(home, 'project');
    fs.mkdirSync(project);
    fs.writeFileSync(path.join(project, 'notes.txt'), 'hello\n');
    display = await startDisplay();
    const app = await startApp(display, { home, launcher: ['gio', 'launch', entry, project] });
    try {
      // The dock finds the entry, and its icon, by the window's class.
      const wmClass = run('xprop', '-display', display.display, '-id', app.windowId, 'WM_CLASS');
      const startupClass = fs.readFileSync(entry, 'utf8').match(/^StartupWMClass=(.*)$/m)[1];
      assert.match(wmClass, new RegExp(`, "${startupClass}"$`, 'm'));
      assert.equal(fs.readlinkSync(`/proc/${app.pid}/exe`), '/usr/bin/nuvek');
      await app.page.getByTestId('status-path').filter({ hasText: project }).waitFor();
      const recent = await app.page.evaluate(() => JSON.parse(localStorage.getItem('lirn-recent') ?? '[]'));
      assert.equal(recent[0], project);
    } finally {
      await app.stop();
    }
  });

  test('shows the start screen with the reason for a path that is not a folder', async () => {
    const missing = path.join(home, 'gone', 'project');
    const app = await startApp(display, { home, launcher: ['/usr/bin/nuvek', missing] });
    try {
      const error = app.page.getByTestId('start-error');
      await error.waitFor();
      assert.equal(await error.textContent(), `Path does not exist: ${missing}`);
      assert.equal(await app.page.getByTestId('start-screen').count(), 1);
      const recent = await app.page.evaluate(() => JSON.parse(localStorage.getItem('lirn-recent') ?? '[]'));
      assert.ok(!recent.includes(missing));
      assert.equal(fs.existsSync(path.join(home, 'gone')), false);
    } finally {
      await app.stop();
    }
  });

  test('leaves no file of its own behind when removed, and the user\'s files stay', () => {
    apt('remove', 'nuvek');
    assert.equal(installed(), false);
    // Folders shared with other packages stay; none of the package's own files or folders may.
    const left = files.filter((f) => fs.existsSync(f) && (!fs.statSync(f).isDirectory() || f.includes('nuvek')));
    assert.deepEqual(left, []);
    assert.ok(fs.existsSync(path.join(home, 'project', 'notes.txt')));
  });
});
