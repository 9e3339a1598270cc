// The editor of a conflicted file's merged text. Texts of several MiB are common here, so it is a
// code editor that draws only the lines in view, with line numbers and search.
import { useEffect, useRef, type MutableRefObject } from 'react';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { ChangeSet, Compartment, EditorState, type Extension, type Text } from '@codemirror/state';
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
import { DOC_RUN_CHARS, docInPieces, docNow, textAfter, type EditorDoc } from './editorDoc';
import { fastSearchKeymap, takeSearchButtons } from './editorSearch';
import { LEAD_EVENTS, type ScrollFollower } from './scrollLink';

export { lineBreakOf } from './editorDoc';

/**
 * How long typing must pause before the editor hands its whole text up again. Making the text
 * of a big document and drawing the dialog again for it on every key would make typing lag.
 */
export const QUIET_MS = 300;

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
  /** The line shown at the top once the editor holds text. */
  openAt?: number | null;
  /**
   * The user scrolled the editor (by wheel, bar, keys or typing): the line at its top, with the
   * part of it scrolled past, and how far it is scrolled sideways.
   */
  onScrollLine?: (line: number, left: number) => void;
  /** Filled in while the editor lives: scrolls it to show a line at its top. */
  scrollRef?: MutableRefObject<ScrollFollower | null>;
}

/** The line (1-based, with the part scrolled past) at `y` px into the editor's document. */
function lineAtHeight(v: EditorView, y: number): number {
  const block = v.lineBlockAtHeight(Math.max(0, y));
  const line = v.state.doc.lineAt(block.from).number;
  return line + (block.height > 0 ? Math.min(1, Math.max(0, (y - block.top) / block.height)) : 0);
}

/** Where line `line` (with the part scrolled past) stands in px in the editor's document. */
function heightOfLine(v: EditorView, line: number): number {
  const doc = v.state.doc;
  const whole = Math.min(Math.max(1, Math.floor(line)), doc.lines);
  const block = v.lineBlockAt(doc.line(whole).from);
  return block.top + (whole === Math.floor(line) ? line - whole : 0) * block.height;
}

export function MergeEditor({ value, onChange, placeholder, testId, label, className, openAt = null, onScrollLine, scrollRef }: MergeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  /** The text the editor last handed up or was given. */
  const known = useRef(value);
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const pending = useRef<{ timer: ReturnType<typeof setTimeout> | null; dirty: boolean }>({ timer: null, dirty: false });
  // Shows a text: made into a document (in pieces when it is long) and then into the editor, new
  // or replacing its state. Set once the editor's extensions are made.
  const load = useRef<((text: string) => void) | null>(null);
  // Shows the opening line once the editor first holds text.
  const openAtStart = useRef<() => void>(() => {});
  // The editor's words follow the interface language while it is open.
  const language = useSettingsStore((s) => s.language);
  const words = useRef(new Compartment());
  const scrolling = useRef({ onScrollLine, openAt, opened: false, leading: false, following: null as number | null });
  scrolling.current.onScrollLine = onScrollLine;
  scrolling.current.openAt = openAt;

  useEffect(() => {
    const hold = pending.current;
    // The document `known` stands for and the changes made to it since, so that handing the text
    // up costs what was changed, not a pass over the whole document.
    let base: { doc: Text; lineBreak: string; changes: ChangeSet } | null = null;
    const handUp = (v: EditorView) => {
      hold.dirty = false;
      if (base === null) {
        return;
      }
      const text = textAfter(known.current, base.doc, base.changes, base.lineBreak);
      base = { doc: v.state.doc, lineBreak: base.lineBreak, changes: ChangeSet.empty(v.state.doc.length) };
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
          if (base !== null) {
            base.changes = base.changes.compose(u.changes);
          }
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
    let gone = false;
    let turn = 0;
    let untake = () => {};
    let unwire = () => {};
    // Ties the editor's scrolling to the panes'. Made once, when the editor first holds a text,
    // which for a long text is a few tasks after it is mounted.
    const wire = (v: EditorView) => {
      const scroller = v.scrollDOM;
      const moving = scrolling.current;
      const lead = () => {
        moving.leading = true;
        moving.following = null;
      };
      const onScroll = () => {
        if (moving.leading) {
          moving.onScrollLine?.(lineAtHeight(v, scroller.scrollTop), scroller.scrollLeft);
        }
      };
      for (const e of LEAD_EVENTS) {
        scroller.addEventListener(e, lead, { passive: true });
      }
      scroller.addEventListener('scroll', onScroll, { passive: true });
      // Lines far from the view have guessed heights until drawn: the followed line is placed again
      // once the editor has measured the lines around it.
      const place = (line: number) => {
        const y = Math.round(heightOfLine(v, line));
        if (Math.abs(scroller.scrollTop - y) > 1) {
          scroller.scrollTop = y;
        }
      };
      const follow = (line: number, left: number) => {
        moving.leading = false;
        moving.following = line;
        place(line);
        scroller.scrollLeft = left;
        v.requestMeasure({
          // One placing a frame, however often the leader moved in it.
          key: moving,
          read: () => null,
          write: () => {
            if (moving.following === line) {
              place(line);
            }
          },
        });
      };
      if (scrollRef) {
        scrollRef.current = { follow };
      }
      openAtStart.current = () => {
        const at = moving.openAt;
        if (moving.opened || at === null || v.state.doc.length === 0) {
          return;
        }
        moving.opened = true;
        follow(at, 0);
        // The boxes scrolled with the editor open at the same place.
        moving.onScrollLine?.(at, 0);
      };
      unwire = () => {
        scroller.removeEventListener('scroll', onScroll);
        for (const e of LEAD_EVENTS) {
          scroller.removeEventListener(e, lead);
        }
        if (scrollRef?.current?.follow === follow) {
          scrollRef.current = null;
        }
      };
    };
    const show = ({ doc, lineBreak }: EditorDoc) => {
      const state = EditorState.create({ doc, extensions: [EditorState.lineSeparator.of(lineBreak), extensions] });
      base = { doc, lineBreak, changes: ChangeSet.empty(doc.length) };
      if (view.current) {
        view.current.setState(state);
      } else {
        const v = new EditorView({ state, parent: host.current! });
        view.current = v;
        untake = takeSearchButtons(v);
        wire(v);
      }
      openAtStart.current();
    };
    load.current = (text) => {
      const mine = ++turn;
      if (text.length < DOC_RUN_CHARS) {
        show(docNow(text));
        return;
      }
      // The text on its way wins over typing meanwhile, which is not handed up on top of it.
      base = null;
      void docInPieces(text).then((made) => {
        if (!gone && turn === mine) {
          show(made);
        }
      });
    };
    load.current(known.current);
    return () => {
      gone = true;
      unwire();
      untake();
      const v = view.current;
      if (v) {
        flush(v);
        v.destroy();
      }
      view.current = null;
    };
    // The editor is made once; its text follows `value` below, the rest is fixed for its life.
  }, []);

  useEffect(() => {
    view.current?.dispatch({ effects: words.current.reconfigure(editorPhrases()) });
  }, [language]);

  useEffect(() => {
    if (!load.current || value === known.current) {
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
    load.current(value);
  }, [value]);

  return <div ref={host} className={className} />;
}
