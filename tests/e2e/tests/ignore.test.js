import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { UI_WAIT } from '../lib/waits.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_list_dir', 'lirn_get_ignore', 'lirn_set_ignore', 'lirn_status', 'lirn_tree']));

// Names that the rule reader or the matcher would read as something else if written as they
// are, each beside the names its unescaped rule would also (or instead) ignore.
const TRICKY = ['a*b.txt', '[ab].txt', '#note.txt', ' sp.txt', 'sp2.txt ', 'q?.txt', 'back\\slash.txt', '\tt.txt'];
const DECOYS = ['axb.txt', 'ab.txt', 'a.txt', 'b.txt', 'note.txt', 'sp.txt', 'sp2.txt', 'qq.txt', 'back', 'slash.txt', 't.txt'];
const NEWLINE_NAME = 'x\n*';

describe('adding files to the ignore file against the real engine', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-ignore-'));
    for (const name of [...TRICKY, ...DECOYS, NEWLINE_NAME]) {
      writeFileSync(join(project, name), `${name}\n`);
    }
    h = await startHarness();
    const init = await h.backend.call('lirn_init', { path: project });
    assert.ok(init.ok, init.error);
    const { page } = h;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await page.getByTestId('sidebar-tab-files').click();
    await page.getByTestId('file-row').first().waitFor();
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  /** The names at the project folder that the engine counts as ignored. */
  async function ignoredNames() {
    const reply = await h.backend.call('lirn_list_dir', { path: project, dir: '', showAllFiles: true });
    assert.ok(reply.ok, reply.error);
    return reply.value.entries.filter((e) => e.is_ignored && e.name !== '.lirnignore').map((e) => e.name).sort();
  }

  /** Right-clicks the row of exactly this path and waits for its entry menu. */
  async function openMenu(path) {
    const rows = h.page.getByTestId('file-row');
    // The list is drawn again after each change to the ignore file: wait for the row to be back.
    let index = -1;
    for (const deadline = Date.now() + UI_WAIT; index === -1 && Date.now() < deadline; ) {
      index = await rows.evaluateAll((els, p) => els.findIndex((e) => e.dataset.path === p), path);
      if (index === -1) await h.page.waitForTimeout(50);
    }
    assert.notEqual(index, -1, `no row for ${JSON.stringify(path)}`);
    await rows.nth(index).click({ button: 'right' });
    await h.page.getByTestId('entry-menu').waitFor();
  }

  it('each tricky name, added in turn, ignores exactly itself', async () => {
    const added = [];
    for (const name of TRICKY) {
      await openMenu(name);
      await h.page.getByTestId('entry-menu-toggle').click();
      await h.page.getByTestId('entry-menu').waitFor({ state: 'detached' });
      added.push(name);
      assert.deepEqual(await ignoredNames(), [...added].sort(), `after adding ${JSON.stringify(name)}`);
    }
    // Every rule is a line of its own.
    const lines = readFileSync(join(project, '.lirnignore'), 'utf8').split('\n');
    assert.equal(lines.length, TRICKY.length + 1);
    assert.equal(lines.at(-1), '');
  });

  it('a name holding a line end is not offered, and nothing is written', async () => {
    const before = existsSync(join(project, '.lirnignore')) ? readFileSync(join(project, '.lirnignore'), 'utf8') : null;
    await openMenu(NEWLINE_NAME);
    assert.equal(await h.page.getByTestId('entry-menu-toggle').isDisabled(), true);
    await h.page.getByTestId('entry-menu-toggle').click({ force: true });
    await h.page.waitForTimeout(300);
    const now = existsSync(join(project, '.lirnignore')) ? readFileSync(join(project, '.lirnignore'), 'utf8') : null;
    assert.equal(now, before);
    assert.ok(!(await ignoredNames()).includes(NEWLINE_NAME));
  });
});
