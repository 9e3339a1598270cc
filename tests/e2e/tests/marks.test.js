import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_blocks', 'lirn_tree']));

/** A letter of 30 lines, with `lines` (line number -> lines in its place) put in. */
function letter(lines = {}) {
  const out = [];
  for (let k = 1; k <= 30; k++) {
    out.push(...(lines[k] ?? [k === 12 ? 'The invoice was paid on time.' : `Paragraph ${k} of the letter stays as it was.`]));
  }
  return `${out.join('\n')}\n`;
}

// The target inserts a line before line 12 and changes a word in it; the source changes another.
const FILES = {
  'letter.txt': {
    base: letter(),
    target: letter({ 12: ['Ship the parcel to Berlin tomorrow.', 'The invoice was returned on time.'] }),
    source: letter({ 12: ['The invoice was paid on Monday.'] }),
  },
};

async function makeProject(h) {
  const project = mkdtempSync(join(tmpdir(), 'nuvek-e2e-marks-'));
  const call = async (cmd, args) => {
    const reply = await h.backend.call(cmd, { path: project, ...args });
    assert.ok(reply.ok, `${cmd}: ${reply.error}`);
    return reply.value;
  };
  const write = (side) => {
    for (const [name, f] of Object.entries(FILES)) {
      writeFileSync(join(project, name), f[side]);
    }
  };
  await call('lirn_init', {});
  write('base');
  const base = await call('lirn_save', { message: 'base' });
  write('target');
  await call('lirn_save', { message: 'target' });
  await call('lirn_backtrack', { target: base.hash, allowDirty: false });
  write('source');
  await call('lirn_save', { message: 'source' });
  return project;
}

describe('marks in a conflict block', { skip: missing ?? false }, () => {
  let h;
  let project;
  after(async () => {
    await h?.stop();
    if (project) {
      rmSync(project, { recursive: true, force: true });
    }
  });

  it('mark a line the target inserted as a whole, and a changed word as one span', async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    project = await makeProject(h);
    const page = h.page;
    await page.getByTestId('start-open').click();
    await page.getByTestId('repo-path').fill(project);
    await page.getByTestId('repo-path').press('Enter');
    const card = (message) => page.getByTestId('version-card').filter({ hasText: message });
    await card('source').waitFor();
    await card('source').click({ button: 'right', force: true });
    await page.getByTestId('ctx-select').click();
    await card('target').click({ button: 'right', force: true });
    await page.getByTestId('ctx-merge').click();
    const conflict = page.locator('[data-testid="conflict-card"][data-path="letter.txt"]');
    await conflict.waitFor();
    await conflict.getByTestId('conflict-by-block').click();
    const block = conflict.locator('[data-testid="conflict-block"][data-block="0"]');
    await block.locator('[data-line]').first().waitFor();
    const rows = (pane) =>
      block.locator(`[data-side="${pane}"] [data-line]`).evaluateAll((els) =>
        els.map((el) => ({
          line: el.dataset.line,
          text: el.textContent,
          marks: [...el.querySelectorAll('[data-testid="changed-span"]')].map((m) => m.textContent),
          marked: getComputedStyle(el).backgroundColor !== 'rgba(0, 0, 0, 0)',
        })),
      );
    assert.deepEqual(await rows('ours'), [
      { line: 'added', text: 'Ship the parcel to Berlin tomorrow.', marks: [], marked: true },
      { line: 'changed', text: 'The invoice was returned on time.', marks: ['returned'], marked: false },
    ]);
    assert.deepEqual(await rows('theirs'), [{ line: 'changed', text: 'The invoice was paid on Monday.', marks: ['Monday'], marked: false }]);
    // The base line is compared with the target's line that changed it, not with the inserted one.
    assert.deepEqual(await block.locator('[data-side="base"]').getByTestId('changed-span').allTextContents(), ['paid']);
  });
});
