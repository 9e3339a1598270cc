import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import { makeMergeProject, openMergeDialog, openProject, sideOf } from '../lib/mergeProject.js';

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
    ({ project } = await makeMergeProject(h, 'marks', sideOf(FILES)));
    const page = h.page;
    await openProject(page, project);
    await openMergeDialog(page);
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
