import { afterEach, describe, expect, it, vi } from 'vitest';
import { insertNewline } from '@codemirror/commands';
import { EditorView } from '@codemirror/view';
import { act, useState } from 'react';
import { editorText, leaveEditor, typeInEditor } from '../../test/editor';
import { render, type Rendered } from '../../test/render';
import { setLanguage } from '../../i18n/translate';
import { useSettingsStore } from '../../stores/settings';
import { DOC_RUN_CHARS } from './editorDoc';
import { lineBreakOf, MergeEditor, QUIET_MS } from './MergeEditor';

let view: Rendered | null = null;

async function settle(fn: () => void): Promise<void> {
  await act(async () => fn());
}

afterEach(async () => {
  vi.useRealTimers();
  await view?.unmount();
  view = null;
});

async function show(value: string, onChange = vi.fn()) {
  view = await render(<MergeEditor testId="ed" value={value} onChange={onChange} />);
  return { el: await shown(), onChange };
}

/** The editable element once the editor shows its text: a long text takes tasks of its own. */
async function shown(): Promise<HTMLElement> {
  for (let waited = 0; waited < 20000; waited += 10) {
    const el = view!.q('ed');
    if (el) {
      return el;
    }
    await settle(() => new Promise((r) => setTimeout(r, 10)));
  }
  throw new Error('the editor never showed its text');
}

describe('line breaks', () => {
  it.each([
    ['LF', 'a\nb\n', '\n'],
    ['CR LF', 'a\r\nb\r\n', '\r\n'],
    ['lone CR', 'a\rb\r', '\r'],
    ['mostly CR LF with one LF', 'a\r\nb\r\nc\nd\r\n', '\r\n'],
    ['mostly LF with one CR LF', 'a\nb\nc\r\nd\n', '\n'],
    ['none', 'one line', '\n'],
    ['empty', '', '\n'],
  ])('the break of a text with %s', (_name, text, expected) => {
    expect(lineBreakOf(text)).toBe(expected);
  });
});

describe('the merge editor', () => {
  // Each text comes back byte for byte with a letter typed at its end: no line end is rewritten.
  it.each([
    ['LF', 'one\ntwo\n'],
    ['CR LF', 'one\r\ntwo\r\n'],
    ['lone CR', 'one\rtwo\r'],
    ['CR LF with a stray LF and CR', 'one\r\ntwo\nthree\rfour\r\n'],
    ['LF with a stray CR LF', 'one\ntwo\r\nthree\nfour\n'],
    ['no line end at the end', 'one\r\ntwo'],
  ])('keeps the line ends of %s', async (_name, text) => {
    const { el, onChange } = await show(text);
    expect(editorText(el)).toBe(text);
    await typeInEditor(el, 'X');
    expect(onChange).toHaveBeenLastCalledWith(`${text}X`);
  });

  it.each([
    ['LF', 'a\nb', 'a\nb\n'],
    ['CR LF', 'a\r\nb', 'a\r\nb\r\n'],
    ['lone CR', 'a\rb', 'a\rb\r'],
  ])('starts a new line of a text with %s with its own break', async (_name, text, expected) => {
    const { el, onChange } = await show(text);
    const editor = EditorView.findFromDOM(el)!;
    await settle(() => {
      editor.dispatch({ selection: { anchor: editor.state.doc.length } });
      insertNewline(editor);
    });
    expect(onChange).toHaveBeenLastCalledWith(expected);
    // One line more, not a character in the last one.
    expect(editor.state.doc.lines).toBe(3);
  });

  it('hands the text up at the first change, then once typing pauses, and before it loses the focus', async () => {
    vi.useFakeTimers();
    const { el, onChange } = await show('start\n');
    await typeInEditor(el, 'a');
    expect(onChange.mock.calls).toEqual([['start\na']]);
    await typeInEditor(el, 'b');
    await typeInEditor(el, 'c');
    expect(onChange).toHaveBeenCalledTimes(1);
    await settle(() => vi.advanceTimersByTime(QUIET_MS - 10));
    await typeInEditor(el, 'd');
    await settle(() => vi.advanceTimersByTime(QUIET_MS - 10));
    expect(onChange).toHaveBeenCalledTimes(1);
    await settle(() => vi.advanceTimersByTime(20));
    expect(onChange.mock.calls).toEqual([['start\na'], ['start\nabcd']]);
    // A pause long enough, then one key: handed up at once again.
    await settle(() => vi.advanceTimersByTime(QUIET_MS));
    await typeInEditor(el, 'e');
    expect(onChange).toHaveBeenLastCalledWith('start\nabcde');
    await typeInEditor(el, 'f');
    await leaveEditor(el);
    expect(onChange).toHaveBeenLastCalledWith('start\nabcdef');
    expect(onChange).toHaveBeenCalledTimes(4);
  });

  it('hands up what was typed when it goes before typing pauses', async () => {
    vi.useFakeTimers();
    const { el, onChange } = await show('x');
    await typeInEditor(el, '1');
    await typeInEditor(el, '2');
    await view!.unmount();
    view = null;
    expect(onChange).toHaveBeenLastCalledWith('x12');
  });

  it('takes a new text from outside, and keeps its own when given back what it handed up', async () => {
    let setText: (t: string) => void = () => {};
    const changes: string[] = [];
    function Holder() {
      const [text, set] = useState('first\r\n');
      setText = set;
      return (
        <MergeEditor
          testId="ed"
          value={text}
          onChange={(t) => {
            changes.push(t);
            set(t);
          }}
        />
      );
    }
    view = await render(<Holder />);
    const el = view.get('ed');
    await typeInEditor(el, 'A');
    const editor = EditorView.findFromDOM(el)!;
    // Its own text came back as the value: the cursor and the undo history stay.
    expect(editor.state.sliceDoc()).toBe('first\r\nA');
    await settle(() => setText('other\nlines\n'));
    expect(editorText(el)).toBe('other\nlines\n');
    expect(editor.state.lineBreak).toBe('\n');
    expect(changes).toEqual(['first\r\nA']);
  });
});

describe('a long text', () => {
  // Over a run of the document's making: CR LF lines with a stray LF, no line end at the end.
  const long = Array.from({ length: 100000 }, (_, k) => `line ${k}${k % 1000 === 7 ? '\n' : '\r\n'}`).join('') + 'last';

  it('is shown whole, and what is typed in its middle and at its end comes back byte for byte', async () => {
    expect(long.length).toBeGreaterThan(DOC_RUN_CHARS);
    const { el, onChange } = await show(long);
    expect(editorText(el)).toBe(long);
    const middle = long.indexOf('line 50000');
    // The document counts each CR LF as one character.
    const at = middle - (long.slice(0, middle).split('\r\n').length - 1);
    await typeInEditor(el, 'A\r\nB', at);
    await typeInEditor(el, 'Z');
    await leaveEditor(el);
    expect(onChange).toHaveBeenLastCalledWith(`${long.slice(0, middle)}A\r\nB${long.slice(middle)}Z`);
    // A deletion across line breaks, handed up on top of what was handed up before.
    const editor = EditorView.findFromDOM(el)!;
    await settle(() => editor.dispatch({ changes: { from: at - 3, to: at + 4 } }));
    await leaveEditor(el);
    expect(onChange).toHaveBeenLastCalledWith(`${long.slice(0, middle - 4)}${long.slice(middle + 1)}Z`);
  });
});

describe('search in a big text', () => {
  // Just under 16 MiB of log lines, the most the editor is given.
  const logLine = (k: number) => `2026-12-05 12:42 INFO worker-${k % 8} handled request ${k} in ${(k * 37) % 200} ms\n`;
  const big = (() => {
    const lines: string[] = [];
    for (let k = 1, size = 0; size < 16 * 1024 * 1024 - 200; k++) {
      lines.push(logLine(k));
      size += lines[lines.length - 1]!.length;
    }
    return lines.join('');
  })();

  afterEach(() => {
    setLanguage('en-US');
    useSettingsStore.setState({ language: 'en-US' });
  });

  it('opens its panel in the interface language and finds the first match', async () => {
    setLanguage('zh-CN');
    useSettingsStore.setState({ language: 'zh-CN' });
    const { el } = await show(big);
    const editor = EditorView.findFromDOM(el)!;
    await settle(() => {
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', code: 'KeyF', ctrlKey: true, bubbles: true, cancelable: true }));
    });
    const field = document.querySelector<HTMLInputElement>('.cm-search input[name="search"]')!;
    expect(field.placeholder).toBe('查找');
    const words = Array.from(document.querySelectorAll('.cm-search button, .cm-search label'), (b) => b.textContent);
    expect(words).toEqual(expect.arrayContaining(['下一个', '上一个', '全部', '区分大小写', '正则表达式', '全字匹配', '替换', '全部替换']));
    const word = 'handled request 200000 ';
    await settle(() => {
      field.focus();
      field.value = word;
      field.dispatchEvent(new KeyboardEvent('keyup', { key: '0', bubbles: true }));
    });
    await settle(() => {
      field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', keyCode: 13, bubbles: true, cancelable: true }));
    });
    const first = big.indexOf(word);
    expect(first).toBeGreaterThan(8 * 1024 * 1024);
    expect(editor.state.selection.main).toMatchObject({ from: first, to: first + word.length });
    // The language changed while the panel is open: its words follow.
    await settle(() => {
      setLanguage('en-US');
      useSettingsStore.setState({ language: 'en-US' });
    });
    expect(document.querySelector<HTMLInputElement>('.cm-search input[name="search"]')!.placeholder).toBe('Find');
  });
});
