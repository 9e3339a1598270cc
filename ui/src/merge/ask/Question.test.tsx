import { afterEach, describe, expect, it, vi } from 'vitest';
import { useState } from 'react';
import { useUiStore } from '../../stores/ui';
import { conflictsPreview, mergeFile } from '../../test/fixtures';
import { replaceEditorText } from '../../test/editor';
import { cardOfPath, dialogBackend, frames, inCard, SOURCE, TARGET } from '../../test/mergeDialog';
import { click, pressKey, render, settle, type Rendered } from '../../test/render';
import { MergeDialog } from '../MergeDialog';
import { Question } from './Question';

let view: Rendered;

afterEach(async () => {
  await view.unmount();
});

/** A question opened by a button, answered `go` or `back`, and a second one over it on demand. */
function Asker(props: { onAnswer: (a: string) => void; over?: boolean }) {
  const [asking, setAsking] = useState(0);
  const answer = (a: string) => () => {
    props.onAnswer(a);
    setAsking((n) => n - 1);
  };
  const question = (n: number) => (
    <Question
      testId={`q${n}`}
      tone="accent"
      over={props.over}
      focus={`go${n}`}
      answers={[
        { testId: `go${n}`, label: 'Go', onClick: answer(`go${n}`), kind: 'act', look: 'primary' },
        { testId: `back${n}`, label: 'Back', onClick: answer(`back${n}`), kind: 'back', look: 'plain' },
        { testId: `more${n}`, label: 'More', onClick: () => setAsking((k) => k + 1), kind: 'act', look: 'plain' },
      ]}
    >
      Sure?
    </Question>
  );
  return (
    <>
      <button type="button" data-testid="opener" onClick={() => setAsking(1)}>
        Ask
      </button>
      {asking >= 1 && question(1)}
      {asking >= 2 && question(2)}
    </>
  );
}

describe('a question', () => {
  it('takes the focus, answers Enter on the focused answer and Escape with its way back, and gives the focus back', async () => {
    const onAnswer = vi.fn();
    view = await render(<Asker onAnswer={onAnswer} />);
    const opener = view.get('opener');
    opener.focus();
    await click(opener);
    expect(document.activeElement).toBe(view.get('go1'));
    await pressKey(view.get('go1'), 'Enter');
    expect(onAnswer.mock.calls).toEqual([['go1']]);
    expect(view.q('q1')).toBeNull();
    expect(document.activeElement).toBe(opener);

    await click(opener);
    view.get('back1').focus();
    await pressKey(view.get('back1'), 'Enter');
    await click(opener);
    // Escape from anywhere, the focus outside the question included.
    opener.focus();
    await pressKey(document.body, 'Escape');
    expect(onAnswer.mock.calls.slice(1)).toEqual([['back1'], ['back1']]);
    expect(view.q('q1')).toBeNull();
  });

  it('answers Escape with the last question opened only', async () => {
    const onAnswer = vi.fn();
    view = await render(<Asker onAnswer={onAnswer} />);
    await click(view.get('opener'));
    await click(view.get('more1'));
    expect(document.activeElement).toBe(view.get('go2'));
    await pressKey(view.get('go2'), 'Escape');
    expect(onAnswer.mock.calls).toEqual([['back2']]);
    expect(view.q('q1')).not.toBeNull();
  });

  it('in front of everything, keeps Tab to its answers both ways', async () => {
    view = await render(<Asker onAnswer={() => {}} over />);
    await click(view.get('opener'));
    const tab = (el: HTMLElement, shiftKey = false) =>
      settle(() => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true })));
    await tab(view.get('go1'));
    await tab(view.get('back1'));
    await tab(view.get('more1'));
    expect(document.activeElement).toBe(view.get('go1'));
    await tab(view.get('go1'), true);
    expect(document.activeElement).toBe(view.get('more1'));
  });
});

const at = (line: number) => ({ line, count: 1 });
const textFile = (path: string) =>
  mergeFile(path, 'Conflict', {
    conflicts: 2,
    baseContent: 'a\nb\nc\n',
    oursContent: 'A\nb\nC\n',
    theirsContent: 'T\nb\nC2\n',
    blocks: [
      { base: at(1), ours: at(1), theirs: at(1) },
      { base: at(3), ours: at(3), theirs: at(3) },
    ],
    cleanFromOurs: 0,
    cleanFromTheirs: 0,
    baseConflicted: false,
    clash: null,
  });

const card = () => cardOfPath('a.py')!;

/** Each question of the dialog: how it is opened, from which control, its test id and the answer focused. */
const QUESTIONS: [string, () => Promise<HTMLElement>, string, string][] = [
  ['the bulk choice', async () => view.get('merge-every-conflict-theirs'), 'merge-all-ask', 'merge-all-confirm'],
  [
    "the card's All from",
    async () => {
      await click(inCard(card(), 'conflict-by-block'));
      await click(inCard(card(), 'blocks-all-theirs'));
      return inCard(card(), 'blocks-all-ours');
    },
    'blocks-all-ask',
    'blocks-all-replace',
  ],
  [
    'Start again',
    async () => {
      await click(inCard(card(), 'conflict-edit'));
      await replaceEditorText(inCard(card(), 'conflict-result'), 'typed\n');
      return inCard(card(), 'conflict-restart');
    },
    'conflict-restart-ask',
    'conflict-restart-confirm',
  ],
  [
    'leaving',
    async () => {
      await click(inCard(card(), 'pane-ours'));
      return view.get('merge-cancel');
    },
    'merge-leave-ask',
    'merge-leave-stay',
  ],
];

describe('the questions of the merge dialog', () => {
  it.each(QUESTIONS)('%s: focused on opening, Escape takes it back and the focus returns', async (_name, opener, testId, focused) => {
    dialogBackend({ lirn_merge_preview: () => conflictsPreview([textFile('a.py'), textFile('b.py')]), 'plugin:window|guard_close': () => null });
    view = await render(<MergeDialog />);
    await settle(() => useUiStore.getState().requestMerge(SOURCE, TARGET));
    await frames();
    const control = await opener();
    const decided = view.get('merge-files-decided').textContent;
    control.focus();
    await click(control);
    expect(view.get(testId)).not.toBeNull();
    expect(document.activeElement).toBe(view.get(focused));
    await pressKey(view.get(focused), 'Escape');
    expect(view.q(testId)).toBeNull();
    expect(useUiStore.getState().pendingMerge).not.toBeNull();
    expect(view.get('merge-files-decided').textContent).toBe(decided);
    expect(document.activeElement).toBe(control);
  });
});
