import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Lays `files` (path -> content) out in `project`; a null content removes the file or folder. */
export function writeFiles(project, files) {
  for (const [name, content] of Object.entries(files)) {
    const path = join(project, name);
    if (content === null) {
      rmSync(path, { recursive: true, force: true });
    } else {
      mkdirSync(join(path, '..'), { recursive: true });
      writeFileSync(path, content);
    }
  }
}

/** The path of note i in a project of many notes. */
export const noteName = (i) => `notes/note_${String(i).padStart(4, '0')}.md`;

/** Note i as `who` (base, target or source) holds it: two conflicts (lines 2 and 9) and a clean change of each line. */
export function noteSide(i, who) {
  const lines = Array.from({ length: 12 }, (_, k) => `note ${i}, line ${k + 1}`);
  if (who !== 'base') {
    lines[1] = `note ${i}: the ${who}'s title`;
    lines[8] = `note ${i}: the ${who}'s ending`;
  }
  if (who === 'target') {
    lines[4] = `note ${i}: a clean change of the target`;
  } else if (who === 'source') {
    lines[11] = `note ${i}: a clean change of the source`;
  }
  return Buffer.from(`${lines.join('\n')}\n`);
}

/** `files` (path -> { base, target, source }) as the files of one side, for makeMergeProject. */
export const sideOf = (files) => (side) => Object.fromEntries(Object.entries(files).map(([name, f]) => [name, f[side]]));

/**
 * A project of three versions, through the harness's backend: a base ("base"), then "target" and
 * "source" each saved over it. `sides(side)` gives each side's files as writeFiles takes them,
 * laid over what the previous save left. The source is current unless `current` is 'target'.
 * Returns the project and the short ids of the two lines' versions.
 */
export async function makeMergeProject(h, tag, sides, { current = 'source' } = {}) {
  const project = mkdtempSync(join(tmpdir(), `nuvek-e2e-${tag}-`));
  const call = async (cmd, args) => {
    const reply = await h.backend.call(cmd, { path: project, ...args });
    assert.ok(reply.ok, `${cmd}: ${reply.error}`);
    return reply.value;
  };
  await call('lirn_init', {});
  writeFiles(project, sides('base'));
  const base = await call('lirn_save', { message: 'base' });
  writeFiles(project, sides('target'));
  const target = await call('lirn_save', { message: 'target' });
  await call('lirn_backtrack', { target: base.hash, allowDirty: false });
  writeFiles(project, sides('source'));
  const source = await call('lirn_save', { message: 'source' });
  if (current === 'target') {
    await call('lirn_backtrack', { target: target.hash, allowDirty: false });
  }
  return { project, target: target.hash.slice(0, 7), source: source.hash.slice(0, 7) };
}

/** The graph's card of the version saved with `message`. */
export const versionCard = (page, message) => page.getByTestId('version-card').filter({ hasText: message });

/** Opens `project` from the start page and waits for the graph to show the source's card. */
export async function openProject(page, project, { timeout } = {}) {
  await page.getByTestId('start-open').click();
  await page.getByTestId('repo-path').fill(project);
  await page.getByTestId('repo-path').press('Enter');
  await versionCard(page, 'source').waitFor(timeout === undefined ? undefined : { timeout });
}

/** The graph's label of the version saved with `message`: the dialog names versions the same way. */
export async function labelOf(page, message) {
  return (await versionCard(page, message).getByTestId('version-label').textContent()).trim();
}

/** Opens the dialog merging "source" into "target" from the graph's version menu. */
export async function openMergeDialog(page) {
  await versionCard(page, 'source').click({ button: 'right', force: true });
  await page.getByTestId('ctx-select').click();
  await versionCard(page, 'target').click({ button: 'right', force: true });
  await page.getByTestId('ctx-merge').click();
}

/**
 * Brings the card of `path`, the i-th of n conflicted files, into view: the list draws the cards
 * near its view only, so the body is scrolled to where the list places it (its cards' heights
 * all alike).
 */
export async function reachCard(page, path, i, n) {
  const card = page.locator(`[data-testid="conflict-card"][data-path="${path}"]`);
  // A choice made just before may draw the list anew, cards of other heights, while the card is
  // being reached: it is looked for again from where the list now places it.
  for (let attempt = 1; ; attempt += 1) {
    if ((await card.count()) === 0) {
      await page.getByTestId('merge-body').evaluate(
        (body, [i, n]) => {
          const list = body.querySelector('[data-testid="merge-cards"]');
          body.scrollTop = list.offsetTop + (list.offsetHeight * i) / n;
        },
        [i, n],
      );
    }
    try {
      await card.waitFor({ timeout: attempt === 5 ? 30000 : 5000 });
      await card.scrollIntoViewIfNeeded();
      return card;
    } catch (error) {
      if (attempt === 5) {
        throw error;
      }
    }
  }
}

/** The decision a card states: none, ours, theirs, base, blocks or edit. */
export const cardDecision = (card) => card.getByTestId('conflict-decision').getAttribute('data-decision');

/** Picks `choice` for conflict block `block` of a card showing its blocks. */
export const pickBlock = (card, block, choice) =>
  card.locator(`[data-testid="conflict-block"][data-block="${block}"]`).getByTestId(`block-pick-${choice}`).click();

/** Closes the merge dialog, discarding what was decided in it when the dialog asks. */
export async function closeMergeDialog(page) {
  await page.getByTestId('merge-close').click();
  const discard = page.getByTestId('merge-leave-discard');
  await Promise.race([discard.waitFor(), page.getByTestId('merge-dialog').waitFor({ state: 'detached' })]);
  if (await discard.isVisible()) {
    await discard.click();
  }
  await page.getByTestId('merge-dialog').waitFor({ state: 'detached' });
}
