import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge', 'lirn_tree']));

/**
 * A project whose two lines were saved from one base: `target` and `source` each lay their files
 * out over the base's (a null content removes the file). The target is current. Returns the
 * project and the two short ids.
 */
async function makeProject(h, base, target, source) {
  const project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-clash-'));
  const call = async (cmd, args) => {
    const reply = await h.backend.call(cmd, { path: project, ...args });
    assert.ok(reply.ok, `${cmd}: ${reply.error}`);
    return reply.value;
  };
  const write = (files) => {
    for (const [name, content] of Object.entries(files)) {
      const path = join(project, name);
      if (content === null) {
        rmSync(path, { recursive: true, force: true });
      } else {
        mkdirSync(join(path, '..'), { recursive: true });
        writeFileSync(path, content);
      }
    }
  };
  await call('lirn_init', {});
  write(base);
  const saved = await call('lirn_save', { message: 'base' });
  write(target);
  const ours = await call('lirn_save', { message: 'target' });
  await call('lirn_backtrack', { target: saved.hash, allowDirty: false });
  write(source);
  const theirs = await call('lirn_save', { message: 'source' });
  await call('lirn_backtrack', { target: ours.hash, allowDirty: false });
  return { project, target: ours.hash.slice(0, 7), source: theirs.hash.slice(0, 7) };
}

async function openProject(page, project) {
  await page.getByTestId('start-open').click();
  await page.getByTestId('repo-path').fill(project);
  await page.getByTestId('repo-path').press('Enter');
  await page.getByTestId('version-card').filter({ hasText: 'source' }).waitFor();
}

/** The graph's label of the version saved with `message`: the dialog names versions the same way. */
async function labelOf(page, message) {
  const card = page.getByTestId('version-card').filter({ hasText: message });
  return (await card.getByTestId('version-label').textContent()).trim();
}

/** Opens the dialog merging "source" into "target". */
async function openMerge(page) {
  const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
  if (await page.getByTestId('merge-dialog').isVisible()) {
    await page.getByTestId('merge-close').click();
  }
  await card('source').click({ button: 'right', force: true });
  await page.getByTestId('ctx-select').click();
  await card('target').click({ button: 'right', force: true });
  await page.getByTestId('ctx-merge').click();
}

describe('a file where the other line made a folder', { skip: missing ?? false }, () => {
  let h;
  let project;
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });
  async function start(base, target, source) {
    await h?.stop();
    if (project) {
      rmSync(project, { recursive: true, force: true });
    }
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    const made = await makeProject(h, base, target, source);
    project = made.project;
    await openProject(h.page, project);
    return made;
  }

  it('whatever the choices: the dialog shows the refusal in place of the cards', async () => {
    await start({ init: 'i\n' }, { dir: 'file\n' }, { 'dir/foo': 'foo\n' });
    const [target, source] = [await labelOf(h.page, 'target'), await labelOf(h.page, 'source')];
    await openMerge(h.page);
    const error = h.page.getByTestId('merge-error');
    await error.waitFor();
    assert.equal(await error.textContent(), `cannot merge: dir is a file in ${target} and a folder in ${source}`);
    assert.equal(await h.page.getByTestId('conflict-card').count(), 0);
    assert.equal(await h.page.getByTestId('merge-execute').isDisabled(), true);
  });

  it('by a choice: the merge with it is refused and changes nothing, the other choice merges', async () => {
    await start({ letters: 'a\n' }, { letters: 'b\n' }, { letters: null, 'letters/file': 'f\n' });
    const source = await labelOf(h.page, 'source');
    await openMerge(h.page);
    const card = h.page.locator('[data-testid="conflict-card"][data-path="letters"]');
    await card.waitFor();
    // The card says so before any choice, and marks the pane whose keeping clashes.
    assert.equal(
      await card.getByTestId('conflict-clash').locator('div').first().textContent(),
      `保留这个文件会与文件夹 letters/（属于 ${source}）冲突：请改用选中版本，或先在当前版本这条线上给这个文件改名。`,
    );
    assert.equal(await card.getByTestId('pane-ours').getAttribute('data-clash'), 'true');
    assert.equal(await card.getByTestId('pane-theirs').getAttribute('data-clash'), null);
    await card.getByTestId('pane-ours').click();
    await h.page.getByTestId('merge-message').fill('keep the file');
    await h.page.getByTestId('merge-execute').click();
    const error = h.page.getByTestId('merge-error');
    await error.waitFor();
    assert.equal(
      await error.textContent(),
      `cannot merge: keeping letters as a file clashes with the folder letters/ of ${source}`,
    );
    assert.equal(readFileSync(join(project, 'letters'), 'utf8'), 'b\n');

    await openMerge(h.page);
    await card.waitFor();
    await card.getByTestId('pane-theirs').click();
    await h.page.getByTestId('merge-message').fill('take the folder');
    await h.page.getByTestId('merge-execute').click();
    await h.page.getByTestId('merge-dialog').waitFor({ state: 'detached' });
    assert.equal(readFileSync(join(project, 'letters', 'file'), 'utf8'), 'f\n');
    assert.ok(existsSync(join(project, 'letters', 'file')));
  });
});
