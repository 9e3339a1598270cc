// The editor of a conflicted file's merged text. Texts of several MiB are common here, so it is a
// code editor that draws only the lines in view, with line numbers and search.
import { useEffect, useRef } from 'react';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { Compartment, EditorState, type Extension } from '@codemirror/state';
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  placeholder as placeholderText,
} from '@codemirror/view';
import { translate } from '../../i18n/translate';
import type { MessageKey } from '../../i18n/messages';
import { useSettingsStore } from '../../stores/settings';
import { fastSearchKeymap, takeSearchButtons } from './editorSearch';

/**
 * How long typing must pause before the editor hands its whole text up again. Making the text
 * of a big document and drawing the dialog again for it on every key would make typing lag.
 */
export const QUIET_MS = 300;

/**
 * The line break a text uses most (CR LF, LF or a lone CR; LF for a text without any). The editor
 * splits lines at this break only, so every other line end stays in the text as a character and
 * the text comes back out byte for byte.
 */
export function lineBreakOf(text: string): string {
  let crlf = 0;
  let lf = 0;
  let cr = 0;
  for (let at = text.indexOf('\n'); at !== -1; at = text.indexOf('\n', at + 1)) {
    if (at > 0 && text.charCodeAt(at - 1) === 13) {
      crlf++;
    } else {
      lf++;
    }
  }
  for (let at = text.indexOf('\r'); at !== -1; at = text.indexOf('\r', at + 1)) {
    if (text.charCodeAt(at + 1) !== 10) {
      cr++;
    }
  }
  if (crlf > lf && crlf >= cr) {
    return '\r\n';
  }
  return cr > lf ? '\r' : '\n';
}

/** The editor's own words (its search panel's above all), by the phrase it names them with. */
const PHRASES: Record<string, MessageKey> = {
  Find: 'merge.editorFind',
  Replace: 'merge.editorReplace',
  next: 'merge.editorNext',
  previous: 'merge.editorPrevious',
  all: 'merge.editorAll',
  'match case': 'merge.editorMatchCase',
  regexp: 'merge.editorRegexp',
  'by word': 'merge.editorByWord',
  replace: 'merge.editorReplaceOne',
  'replace all': 'merge.editorReplaceAll',
  close: 'merge.editorClose',
  'current match': 'merge.editorCurrentMatch',
  'on line': 'merge.editorOnLine',
  'replaced $ matches': 'merge.editorReplacedMatches',
  'replaced match on line $': 'merge.editorReplacedMatch',
  'Go to line': 'merge.editorGoToLine',
  go: 'merge.editorGo',
  'Control character': 'merge.editorControlCharacter',
  'Selection deleted': 'merge.editorSelectionDeleted',
};

/** The editor's phrases in the current language. */
export function editorPhrases(): Extension {
  return EditorState.phrases.of(Object.fromEntries(Object.entries(PHRASES).map(([phrase, key]) => [phrase, translate(key)])));
}

const theme = EditorView.theme({
  '&': {
    height: '100%',
    backgroundColor: 'var(--color-bg-primary)',
    color: 'var(--color-text-primary)',
    fontSize: '12px',
  },
  '&.cm-focused': { outline: 'none' },
  '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.5' },
  '.cm-content': { caretColor: 'var(--color-text-primary)' },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--color-text-primary)' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': {
    backgroundColor: 'rgb(var(--rgb-accent) / 0.3)',
  },
  '.cm-gutters': {
    backgroundColor: 'var(--color-bg-secondary)',
    color: 'var(--color-text-muted)',
    borderRight: '1px solid var(--color-border)',
  },
  '.cm-activeLine': { backgroundColor: 'rgb(var(--rgb-bg-hover) / 0.35)' },
  '.cm-activeLineGutter': { backgroundColor: 'var(--color-bg-hover)', color: 'var(--color-text-secondary)' },
  '.cm-placeholder': { color: 'var(--color-text-muted)' },
  '.cm-searchMatch': { backgroundColor: 'rgb(var(--rgb-amber) / 0.25)' },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: 'rgb(var(--rgb-amber) / 0.5)' },
  '.cm-selectionMatch': { backgroundColor: 'rgb(var(--rgb-accent) / 0.18)' },
  '.cm-panels': {
    backgroundColor: 'var(--color-bg-secondary)',
    color: 'var(--color-text-primary)',
  },
  '.cm-panels.cm-panels-top': { borderBottom: '1px solid var(--color-border)' },
  '.cm-panel.cm-search': { fontFamily: 'var(--font-sans)', fontSize: '11px' },
  '.cm-panel.cm-search input, .cm-panel.cm-search button': {
    fontSize: '11px',
    color: 'var(--color-text-primary)',
  },
  '.cm-textfield': {
    backgroundColor: 'var(--color-bg-primary)',
    border: '1px solid var(--color-border)',
    borderRadius: '3px',
  },
  '.cm-button': {
    backgroundImage: 'none',
    backgroundColor: 'var(--color-bg-tertiary)',
    border: '1px solid var(--color-border)',
    borderRadius: '3px',
  },
}, { dark: true });

export interface MergeEditorProps {
  /**
   * The text to edit. A value other than the one the editor last handed up (or was given)
   * replaces the editor's text; the same value leaves it, with its cursor and undo history.
   */
  value: string;
  /**
   * The editor's whole text after the user changed it: at once for the first change after a
   * pause, then once typing pauses for `QUIET_MS`, and before the editor loses the focus or goes.
   */
  onChange: (text: string) => void;
  placeholder?: string;
  /** Set on the editable element, which also answers `EditorView.findFromDOM`. */
  testId?: string;
  /** The editable element's accessible name; read when the editor is made. */
  label?: string;
  className?: string;
}

export function MergeEditor({ value, onChange, placeholder, testId, label, className }: MergeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  /** The text the editor last handed up or was given. */
  const known = useRef(value);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const pending = useRef<{ timer: ReturnType<typeof setTimeout> | null; dirty: boolean }>({ timer: null, dirty: false });
  // The extensions a new state is made with; kept for replacing the text from outside.
  const made = useRef<((text: string) => EditorState) | null>(null);
  // The editor's words follow the interface language while it is open.
  const language = useSettingsStore((s) => s.language);
  const words = useRef(new Compartment());

  useEffect(() => {
    const hold = pending.current;
    const handUp = (v: EditorView) => {
      hold.dirty = false;
      const text = v.state.sliceDoc();
      known.current = text;
      onChangeRef.current(text);
    };
    const flush = (v: EditorView) => {
      if (hold.timer !== null) {
        clearTimeout(hold.timer);
        hold.timer = null;
      }
      if (hold.dirty) {
        handUp(v);
      }
    };
    const changed = (v: EditorView) => {
      if (hold.timer === null) {
        handUp(v);
      } else {
        hold.dirty = true;
        clearTimeout(hold.timer);
      }
      hold.timer = setTimeout(() => {
        hold.timer = null;
        if (hold.dirty) {
          handUp(v);
        }
      }, QUIET_MS);
    };
    const extensions: Extension[] = [
      lineNumbers(),
      highlightActiveLineGutter(),
      highlightSpecialChars(),
      history(),
      drawSelection(),
      highlightActiveLine(),
      highlightSelectionMatches(),
      search({ top: true }),
      // Before the panel's own keys: a word found far into a big text is found at once.
      keymap.of([...fastSearchKeymap, ...defaultKeymap, ...historyKeymap, ...searchKeymap]),
      words.current.of(editorPhrases()),
      theme,
      EditorView.contentAttributes.of({ ...(testId ? { 'data-testid': testId } : {}), ...(label ? { 'aria-label': label } : {}) }),
      placeholder ? placeholderText(placeholder) : [],
      EditorView.updateListener.of((u) => {
        if (u.docChanged) {
          changed(u.view);
        }
      }),
      // The press that takes the focus away (on Execute, say) comes before its click.
      EditorView.domEventHandlers({
        blur: (_e, v) => {
          flush(v);
        },
      }),
    ];
    made.current = (text) =>
      EditorState.create({ doc: text, extensions: [EditorState.lineSeparator.of(lineBreakOf(text)), extensions] });
    const v = new EditorView({ state: made.current(known.current), parent: host.current! });
    view.current = v;
    const untake = takeSearchButtons(v);
    return () => {
      untake();
      flush(v);
      v.destroy();
      view.current = null;
    };
    // The editor is made once; its text follows `value` below, the rest is fixed for its life.
  }, []);

  useEffect(() => {
    view.current?.dispatch({ effects: words.current.reconfigure(editorPhrases()) });
  }, [language]);

  useEffect(() => {
    const v = view.current;
    if (!v || !made.current || value === known.current) {
      return;
    }
    // A text from outside wins over typing not handed up yet.
    const hold = pending.current;
    if (hold.timer !== null) {
      clearTimeout(hold.timer);
      hold.timer = null;
    }
    hold.dirty = false;
    known.current = value;
    v.setState(made.current(value));
  }, [value]);

  return <div ref={host} className={className} />;
}
