// "Find next" and "find previous" for the merge editor's texts of many MiB. The search panel's
// own commands walk the text a character at a time in script, which took seconds to reach a
// match far into a 16 MiB text; a plain word is looked for a line at a time with the engine's
// own string search instead. Patterns, whole words and words across lines still go to them.
import { findNext, findPrevious, getSearchQuery, SearchCursor, type SearchQuery } from '@codemirror/search';
import { EditorSelection, type EditorState, type Text } from '@codemirror/state';
import { EditorView, type Command, type KeyBinding } from '@codemirror/view';

export interface Match {
  from: number;
  to: number;
}

/** The text a plain query looks for, as the panel reads what was typed (\n, \r, \t, \\). */
function needleOf(query: SearchQuery): string {
  return query.literal ? query.search : query.search.replace(/\\([nrt\\])/g, (_, c: string) => (c === 'n' ? '\n' : c === 'r' ? '\r' : c === 't' ? '\t' : '\\'));
}

/** Whether the fast search answers for this query: a plain text within one line. */
function plain(query: SearchQuery): string | null {
  if (!query.valid || query.regexp || query.wholeWord) {
    return null;
  }
  const needle = needleOf(query);
  // A word of other letters may match text in another normal form: the panel's search knows how.
  return needle === '' || /[\n\r]/.test(needle) || NOT_ASCII.test(needle) ? null : needle;
}

/** How much text one search takes at a time: big enough for few calls, small enough to stop soon. */
const CHUNK = 1 << 18;

const NOT_ASCII = /[^\x00-\x7f]/;

/**
 * Every match of `needle` in the piece `text` that starts at `pos` of `doc`, overlapping ones
 * too, from `skip` on: by the engine's own string search where the piece is ASCII, else as the
 * panel searches (it compares texts in a normal form where "a" also finds "ä").
 */
function* matchesIn(doc: Text, text: string, pos: number, needle: string, caseSensitive: boolean, skip: number): Generator<number> {
  if (NOT_ASCII.test(text)) {
    const lower = (x: string) => x.toLowerCase();
    const cursor = new SearchCursor(doc, caseSensitive ? needle : lower(needle), pos + skip, pos + text.length, caseSensitive ? undefined : lower);
    for (cursor.nextOverlapping(); !cursor.done; cursor.nextOverlapping()) {
      yield cursor.value.from;
    }
    return;
  }
  const hay = caseSensitive ? text : text.toLowerCase();
  const want = caseSensitive ? needle : needle.toLowerCase();
  for (let at = hay.indexOf(want, skip); at >= 0; at = hay.indexOf(want, at + 1)) {
    yield pos + at;
  }
}

/**
 * The first match of `needle` (ASCII) that starts at or after `from` and before `until`; null
 * when none. Each line is searched where the document keeps it, by one pattern that finds the
 * word or a letter outside ASCII (such a line is searched as the panel searches), so a text of
 * many MiB is neither copied nor lowered.
 */
export function findForward(doc: Text, needle: string, caseSensitive: boolean, from: number, until = doc.length): Match | null {
  const escaped = needle.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const pattern = new RegExp(`${escaped}|[^\\x00-\\x7f]`, caseSensitive ? 'g' : 'gi');
  const first = doc.lineAt(from);
  let lineFrom = first.from;
  let skip = from - first.from;
  for (const line of doc.iterLines(first.number)) {
    pattern.lastIndex = skip;
    const m = pattern.exec(line);
    if (m) {
      let at = -1;
      if (m[0].length === needle.length && m[0].length > 0 && !NOT_ASCII.test(m[0])) {
        at = lineFrom + m.index;
      } else {
        for (const p of matchesIn(doc, line, lineFrom, needle, caseSensitive, skip)) {
          at = p;
          break;
        }
      }
      if (at >= 0) {
        return at < until ? { from: at, to: at + needle.length } : null;
      }
    }
    lineFrom += line.length + 1;
    if (lineFrom >= until) {
      return null;
    }
    skip = 0;
  }
  return null;
}

/** The last match of `needle` (ASCII) that ends at or before `to` and starts at or after `since`; null when none. */
export function findBackward(doc: Text, needle: string, caseSensitive: boolean, to: number, since = 0): Match | null {
  for (let end = doc.lineAt(to).to; end >= since; ) {
    const pos = doc.lineAt(Math.max(since, end - CHUNK)).from;
    let last: Match | null = null;
    for (const at of matchesIn(doc, doc.sliceString(pos, end, '\n'), pos, needle, caseSensitive, 0)) {
      if (at + needle.length > to) {
        break;
      }
      if (at >= since) {
        last = { from: at, to: at + needle.length };
      }
    }
    if (last || pos <= since) {
      return last;
    }
    end = pos - 1;
  }
  return null;
}

/** The next match after the selection, going round past the end; null for none or itself alone. */
export function nextMatch(state: EditorState, needle: string, caseSensitive: boolean): Match | null {
  const { from, to } = state.selection.main;
  const found =
    findForward(state.doc, needle, caseSensitive, to) ?? findForward(state.doc, needle, caseSensitive, 0, Math.min(state.doc.length, from + 1));
  return found && !(found.from === from && found.to === to) ? found : null;
}

/** The match before the selection, going round past the start; null for none or itself alone. */
export function previousMatch(state: EditorState, needle: string, caseSensitive: boolean): Match | null {
  const { from, to } = state.selection.main;
  const found =
    findBackward(state.doc, needle, caseSensitive, from) ?? findBackward(state.doc, needle, caseSensitive, state.doc.length, Math.max(0, to - needle.length));
  return found && !(found.from === from && found.to === to) ? found : null;
}

/** Selects `match`, brings it into view and says it aloud, as the panel's own commands do. */
function select(view: EditorView, match: Match): void {
  const line = view.state.doc.lineAt(match.from);
  const text = view.state.sliceDoc(match.from, Math.min(line.to, match.from + 100));
  view.dispatch({
    selection: EditorSelection.single(match.from, match.to),
    effects: [
      EditorView.scrollIntoView(EditorSelection.range(match.from, match.to), { y: 'center' }),
      EditorView.announce.of(`${view.state.phrase('current match')}. ${text} ${view.state.phrase('on line')} ${line.number}.`),
    ],
    userEvent: 'select.search',
  });
  // The panel's field keeps the focus, so Enter goes on to the next match.
  const field = view.dom.querySelector<HTMLInputElement>('.cm-search [main-field]');
  if (field && field !== view.root.activeElement) {
    field.focus();
    field.select();
  }
}

function step(forward: boolean): Command {
  return (view) => {
    const query = getSearchQuery(view.state);
    const needle = plain(query);
    if (needle === null) {
      return (forward ? findNext : findPrevious)(view);
    }
    const match = (forward ? nextMatch : previousMatch)(view.state, needle, query.caseSensitive);
    if (match) {
      select(view, match);
    }
    return match !== null;
  };
}

export const fastFindNext = step(true);
export const fastFindPrevious = step(false);

/** Enter in the panel's search field, and the keys that find again, go to the fast commands. */
export const fastSearchKeymap: readonly KeyBinding[] = [
  {
    key: 'Enter',
    scope: 'search-panel',
    // Only in the search field: Enter in the replace field replaces.
    run: (view) => isSearchField(view) && fastFindNext(view),
    shift: (view) => isSearchField(view) && fastFindPrevious(view),
  },
  { key: 'F3', scope: 'editor search-panel', preventDefault: true, run: fastFindNext, shift: fastFindPrevious },
  { key: 'Mod-g', scope: 'editor search-panel', preventDefault: true, run: fastFindNext, shift: fastFindPrevious },
];

function isSearchField(view: EditorView): boolean {
  const active = view.root.activeElement;
  return active instanceof HTMLInputElement && active.name === 'search' && view.dom.contains(active);
}

/**
 * Takes the panel's "next" and "previous" buttons before their own handlers run (they lie
 * outside the editable part, where the editor's own event handlers listen). Returns the undo.
 */
export function takeSearchButtons(view: EditorView): () => void {
  const onClick = (event: MouseEvent) => {
    const button = event.target instanceof Element ? event.target.closest<HTMLButtonElement>('.cm-search button[name]') : null;
    const run = button?.name === 'next' ? fastFindNext : button?.name === 'prev' ? fastFindPrevious : null;
    if (run) {
      event.preventDefault();
      event.stopPropagation();
      run(view);
    }
  };
  view.dom.addEventListener('click', onClick, true);
  return () => view.dom.removeEventListener('click', onClick, true);
}
