// Reads and types into the merge editor of a test document, as its own commands do.
import { EditorView } from '@codemirror/view';
import { act } from 'react';

// Only React's own work is waited for, so these also run under fake timers.
async function settle(fn: () => void): Promise<void> {
  await act(async () => fn());
}

function viewOf(el: Element): EditorView {
  const view = EditorView.findFromDOM(el as HTMLElement) ?? EditorView.findFromDOM(el.closest('.cm-editor') as HTMLElement);
  if (!view) {
    throw new Error('no editor here');
  }
  return view;
}

/** The editor's text, with the line ends it was given. */
export function editorText(el: Element): string {
  return viewOf(el).state.sliceDoc();
}

/** Inserts `text` at `at` (the end when left out) as typing does. */
export async function typeInEditor(el: Element, text: string, at?: number): Promise<void> {
  const view = viewOf(el);
  const pos = at ?? view.state.doc.length;
  await settle(() => view.dispatch({ changes: { from: pos, insert: text }, userEvent: 'input.type' }));
}

/** Replaces the editor's whole text as a paste over everything does. */
export async function replaceEditorText(el: Element, text: string): Promise<void> {
  const view = viewOf(el);
  await settle(() => view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, userEvent: 'input.paste' }));
}

/** Takes the focus away from the editor, as a click elsewhere does. */
export async function leaveEditor(el: Element): Promise<void> {
  const view = viewOf(el);
  await settle(() => {
    view.contentDOM.dispatchEvent(new FocusEvent('blur'));
  });
}
