import assert from 'node:assert/strict';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, versionCard } from '../lib/mergeProject.js';
import { SLOW_WAIT } from '../lib/waits.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_diff', 'lirn_tree']));

const AXE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const RULES = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'];
const ACCENTS = ['purple', 'blue', 'green', 'amber', 'rose'];

// A text conflicting on both lines, a binary (drawn as hex in the comparison) and a clean change.
const binary = (seed) => Buffer.from(Array.from({ length: 600 }, (_, i) => (i * seed) % 256));
const FILES = {
  'notes.txt': { base: 'one\ntwo\nthree\n', target: 'one\nTWO target\nthree\n', source: 'one\ntwo source\nthree\n' },
  'data.bin': { base: binary(7), target: binary(7), source: binary(13) },
  'readme.md': { base: '# Title\n', target: '# Title\n', source: '# Title\n\nMore.\n' },
};
const sides = (side) => Object.fromEntries(Object.entries(FILES).map(([name, f]) => [name, f[side]]));

/** The failures of impact critical or serious on the page as it is, one line each. */
async function grave(page) {
  if (!(await page.evaluate(() => 'axe' in window))) {
    // Evaluated over the debugging protocol: the page's content-security policy refuses inline scripts.
    await page.evaluate(`${AXE}\n;0`);
  }
  const found = await page.evaluate(async (tags) => {
    const result = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations'] });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => `${n.target.join(' ')}: ${n.failureSummary}`) }));
  }, RULES);
  return found
    .filter((v) => v.impact === 'critical' || v.impact === 'serious')
    .flatMap((v) => v.nodes.map((n) => `${v.impact} ${v.id} ${n.replace(/\s+/g, ' ').slice(0, 300)}`));
}

/** How the focused element's ring is drawn, and whether its colour is the accent's. */
const focusRing = (page) =>
  page.evaluate(() => {
    const probe = document.createElement('div');
    probe.style.color = 'var(--color-accent)';
    document.body.append(probe);
    const accent = getComputedStyle(probe).color;
    probe.remove();
    const s = getComputedStyle(document.activeElement);
    return { width: s.outlineWidth, style: s.outlineStyle, offset: s.outlineOffset, accent: s.outlineColor === accent };
  });

describe('every view passes the accessibility checks in both themes', { skip: missing ?? false }, () => {
  let h;
  let project;
  const failures = [];
  const questionFailures = [];
  const check = async (state, into = failures) => {
    // Transitions and the graph's first fit end before the colours are read.
    await h.page.waitForTimeout(250);
    for (const f of await grave(h.page)) {
      into.push(`${state}: ${f}`);
    }
  };

  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 860 } });
    ({ project } = await makeMergeProject(h, 'a11y', sides));
    // Unsaved work, for the save dialog and the graph's working card.
    writeFileSync(join(project, 'draft.txt'), 'draft\n');
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  async function setTheme(mode, accent = 'purple') {
    const { page } = h;
    await page.getByTestId('open-settings').click();
    await page.getByTestId(`mode-${mode}`).click();
    await page.getByTestId(`accent-${accent}`).click();
    await page.getByTestId('settings-close').click();
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
  }

  async function walk(theme) {
    const { page } = h;
    const state = (name, into) => check(`${theme} ${name}`, into);
    await page.getByTestId('start-screen').waitFor();
    await state('start screen');

    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    await versionCard(page, 'source').waitFor();
    await state('version graph');
    // An edge has nothing to do: no Tab stop.
    assert.equal(await page.locator('.react-flow__edge[tabindex="0"]').count(), 0);

    await versionCard(page, 'target').click();
    await page.getByTestId('commit-info').waitFor();
    await state("a version's details");

    await versionCard(page, 'source').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await versionCard(page, 'base').click({ button: 'right', force: true });
    await page.getByTestId('ctx-compare').click();
    await page.getByTestId('hex-view').first().waitFor();
    await state('diff view');
    await page.getByTestId('tab-tree').click();
    await versionCard(page, 'source').waitFor();

    await page.keyboard.press('Control+s');
    await page.getByTestId('save-dialog').waitFor();
    await state('save dialog');
    // The page's own ring on a control reached by Tab: 2 px of the accent, off the control.
    await page.getByTestId('save-message').focus();
    await page.keyboard.press('Shift+Tab');
    assert.deepEqual(await focusRing(page), { width: '2px', style: 'solid', offset: '2px', accent: true });
    await page.keyboard.press('Escape');
    await page.getByTestId('save-dialog').waitFor({ state: 'detached' });

    await versionCard(page, 'base').click({ button: 'right', force: true });
    await page.getByTestId('ctx-backtrack').click();
    await page.getByTestId('backtrack-dialog').waitFor();
    await state('backtrack dialog');
    await page.getByTestId('backtrack-cancel').click();
    await page.getByTestId('backtrack-dialog').waitFor({ state: 'detached' });

    await page.getByTestId('open-settings').click();
    await page.getByTestId('settings-dialog').waitFor();
    await state('settings dialog');
    await page.getByTestId('settings-close').click();

    await openMergeDialog(page);
    const card = page.getByTestId('conflict-card').filter({ hasText: 'notes.txt' });
    await card.waitFor({ timeout: SLOW_WAIT });
    await state('merge dialog, whole files');
    await card.getByTestId('conflict-by-block').click();
    await card.getByTestId('block-pick-ours').first().waitFor();
    await state('merge dialog, by conflict');
    await card.getByTestId('conflict-edit').click();
    await card.locator('.cm-content').waitFor();
    await state('merge dialog, manual edit');
    await card.getByTestId('conflict-select').click();
    await card.getByTestId('pane-ours').click();
    await page.getByTestId('merge-close').click();
    await page.getByTestId('merge-leave-ask').waitFor();
    await state('merge leave question', questionFailures);
    await page.getByTestId('merge-leave-discard').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached' });

    // The page keeps no open project over a reload: the next walk starts at the start screen.
    await page.reload();
  }

  it('passes the twelve states in the dark theme', async () => {
    await walk('dark');
  });

  it('passes the twelve states in the light theme', async () => {
    await setTheme('light');
    await walk('light');
  });

  it('passes with every accent in both themes', async () => {
    const { page } = h;
    for (const mode of ['dark', 'light']) {
      for (const accent of ACCENTS) {
        await setTheme(mode, accent);
        await page.getByTestId('open-settings').click();
        await page.getByTestId('settings-dialog').waitFor();
        await check(`${mode} ${accent} settings dialog`);
        await page.getByTestId('settings-close').click();
        await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
      }
    }
    await setTheme('dark');
  });

  it('reports no critical or serious failure', () => {
    assert.deepEqual(failures, []);
  });

  it('reports no critical or serious failure in the leave question', () => {
    assert.deepEqual(questionFailures, []);
  });
});
