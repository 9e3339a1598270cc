import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { backendLacks, missingPrerequisite, startHarness } from '../lib/harness.js';
import {
  cardDecision,
  makeMergeProject,
  noteName,
  noteSide,
  openMergeDialog,
  openProject,
  pickBlock,
  reachCard,
} from '../lib/mergeProject.js';
import { editorText } from '../lib/editor.js';
import { mergeWithPicks } from '../lib/mergeOracle.js';

const missing =
  missingPrerequisite() ??
  (await backendLacks(['lirn_init', 'lirn_save', 'lirn_backtrack', 'lirn_merge_preview', 'lirn_merge_file', 'lirn_merge', 'lirn_tree']));

// A thousand notes (noteSide).
const FILES = 1000;
// The dialog groups the digits of every count.
const FILES_TEXT = FILES.toLocaleString('en-US');
const withPicks = (i, picks) => mergeWithPicks(noteSide(i, 'base'), noteSide(i, 'target'), noteSide(i, 'source'), picks).bytes;

const TYPED = 'Typed for note 1.\n';

describe('a merge decided by every kind of act, with undo and redo between them', { skip: missing ?? false }, () => {
  let h;
  let project;
  before(async () => {
    h = await startHarness({ viewport: { width: 1280, height: 900 } });
    ({ project } = await makeMergeProject(h, 'undo', (who) =>
      Object.fromEntries(Array.from({ length: FILES }, (_, i) => [noteName(i), noteSide(i, who)])),
    ));
    await openProject(h.page, project);
    await openMergeDialog(h.page);
    await h.page.getByTestId('conflict-card').first().waitFor({ timeout: 60000 });
  });
  after(async () => {
    await h?.stop();
    rmSync(project, { recursive: true, force: true });
  });

  const reach = (i) => reachCard(h.page, noteName(i), i, FILES);
  const filesDecided = () => h.page.getByTestId('merge-files-decided').textContent();
  const undoKey = () => h.page.keyboard.press('Control+z');
  const redoKey = () => h.page.keyboard.press('Control+y');

  it('writes every file as decided, byte for byte', async () => {
    const { page } = h;

    // 0: two block picks; the second undone by key and brought back by the button.
    let card = await reach(0);
    await card.getByTestId('conflict-by-block').click();
    await pickBlock(card, 0, 'theirs');
    await pickBlock(card, 1, 'both');
    assert.equal(await cardDecision(card), 'blocks');
    await undoKey();
    assert.equal(await cardDecision(card), 'none');
    await page.getByTestId('merge-redo').click();
    assert.equal(await cardDecision(card), 'blocks');

    // 1: typed text, then the target's pane; undone, the typed text decides again.
    card = await reach(1);
    await card.getByTestId('conflict-edit').click();
    await card.getByTestId('conflict-result').fill(TYPED);
    assert.equal(await cardDecision(card), 'edit');
    await card.getByTestId('conflict-select').click();
    await card.getByTestId('pane-ours').click();
    assert.equal(await cardDecision(card), 'ours');
    await undoKey();
    assert.equal(await cardDecision(card), 'edit');

    // 2: one block picked, then the card's "All from the source" fills only the other.
    card = await reach(2);
    await card.getByTestId('conflict-by-block').click();
    await pickBlock(card, 1, 'base');
    await card.getByTestId('blocks-all-theirs').click();
    assert.equal(await cardDecision(card), 'blocks');
    // With every block picked it asks before replacing them; keeping them changes nothing.
    await card.getByTestId('blocks-all-ours').click();
    await card.getByTestId('blocks-all-keep').click();

    // 3: the source's pane, undone and redone by keys.
    card = await reach(3);
    await card.getByTestId('pane-theirs').click();
    await undoKey();
    assert.equal(await cardDecision(card), 'none');
    await redoKey();
    assert.equal(await cardDecision(card), 'theirs');

    // 4: "Use this text" on the text manual edit starts from.
    card = await reach(4);
    await card.getByTestId('conflict-edit').click();
    await card.getByTestId('conflict-use-text').click();
    assert.equal(await cardDecision(card), 'edit');

    // 5: every block from the source, typed text over it, then "Use these picks".
    card = await reach(5);
    await card.getByTestId('conflict-by-block').click();
    await card.getByTestId('blocks-all-theirs').click();
    await card.getByTestId('conflict-edit').click();
    await card.getByTestId('conflict-result').fill('not kept\n');
    assert.equal(await cardDecision(card), 'edit');
    await card.getByTestId('conflict-by-block').click();
    await card.getByTestId('conflict-use-picks').click();
    assert.equal(await cardDecision(card), 'blocks');

    // 6: typed text, "Start again from the picks", undone (the typed text back), redone.
    card = await reach(6);
    await card.getByTestId('conflict-edit').click();
    await card.getByTestId('conflict-result').fill('typed, then replaced\n');
    await card.getByTestId('conflict-restart').click();
    await card.getByTestId('conflict-restart-confirm').click();
    const started = await editorText(card.getByTestId('conflict-result'));
    await page.getByTestId('merge-undo').click();
    assert.equal(await editorText(card.getByTestId('conflict-result')), 'typed, then replaced\n');
    await page.getByTestId('merge-redo').click();
    assert.equal(await editorText(card.getByTestId('conflict-result')), started);

    // The bulk choice: one step both ways, however many files it decided.
    assert.equal(await filesDecided(), `已处理 7/${FILES_TEXT} 个文件`);
    await page.getByTestId('merge-all-theirs').click();
    await page.getByTestId('merge-all-confirm').click();
    assert.equal(await filesDecided(), `已处理 ${FILES_TEXT}/${FILES_TEXT} 个文件`);
    assert.equal(await page.getByTestId('merge-undo').getAttribute('title'), `撤销：所有未处理的文件 → 选中版本（${(FILES - 7).toLocaleString('en-US')} 个文件）`);
    await page.getByTestId('merge-undo').click();
    assert.equal(await filesDecided(), `已处理 7/${FILES_TEXT} 个文件`);
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await filesDecided(), `已处理 ${FILES_TEXT}/${FILES_TEXT} 个文件`);
    await undoKey();
    await page.getByTestId('merge-all-ours').click();
    await page.getByTestId('merge-all-confirm').click();
    assert.equal(await filesDecided(), `已处理 ${FILES_TEXT}/${FILES_TEXT} 个文件`);
    // The typed text of note 1 stood through all of it.
    assert.equal(await cardDecision(await reach(1)), 'edit');

    // Cancel asks; "keep working" keeps everything.
    await page.getByTestId('merge-cancel').click();
    await page.getByTestId('merge-leave-ask').waitFor();
    await page.getByTestId('merge-leave-stay').click();
    assert.equal(await page.getByTestId('merge-leave-ask').count(), 0);
    assert.equal(await filesDecided(), `已处理 ${FILES_TEXT}/${FILES_TEXT} 个文件`);

    await page.getByTestId('merge-message').fill('decided, undone and redone');
    await page.getByTestId('merge-execute').click();
    await page.getByTestId('merge-dialog').waitFor({ state: 'detached', timeout: 120000 });

    const expected = (i) => {
      switch (i) {
        case 0:
          return withPicks(0, ['theirs', 'both']);
        case 1:
          return Buffer.from(TYPED);
        case 2:
          return withPicks(2, ['theirs', 'base']);
        case 3:
          return noteSide(3, 'source');
        case 4:
        case 6:
          // The text manual edit starts from: each undecided conflict with the target's lines.
          return withPicks(i, ['ours', 'ours']);
        case 5:
          return withPicks(5, ['theirs', 'theirs']);
        default:
          return noteSide(i, 'target');
      }
    };
    const wrong = [];
    for (let i = 0; i < FILES; i++) {
      if (!readFileSync(join(project, noteName(i))).equals(expected(i))) {
        wrong.push(noteName(i));
      }
    }
    assert.deepEqual(wrong, []);
  });
});
