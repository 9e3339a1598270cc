// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { EditorState, type TransactionSpec } from '@codemirror/state';
import { docInPieces, docNow, lineBreakOf, textAfter } from './editorDoc';

const texts: Array<[string, string]> = [
  ['LF lines', 'one\ntwo\nthree\n'],
  ['CR LF lines with a stray LF and CR', 'one\r\ntwo\nthree\rfour\r\nfive\r\n'],
  ['lone CR lines', 'a\rbb\rccc\r'],
  ['no line end at the end', 'one\r\ntwo\r\nthree'],
  ['no line end at all', 'a single line'],
  ['nothing', ''],
  ['only line ends', '\r\n\r\n\r\n'],
  ['long lines', `${'x'.repeat(50)}\n${'y'.repeat(70)}\n`],
];

describe('the document of a text, made in pieces', () => {
  it.each(texts)('%s: the same document as made at once', async (_name, text) => {
    for (const run of [1, 2, 3, 7, 1 << 20]) {
      let pauses = 0;
      const made = await docInPieces(text, run, async () => {
        pauses++;
      });
      const now = docNow(text);
      expect(made.lineBreak).toBe(lineBreakOf(text));
      expect(made.doc.toJSON()).toEqual(now.doc.toJSON());
      expect(made.doc.sliceString(0, made.doc.length, made.lineBreak)).toBe(text);
      // A run of text is made in a task of its own.
      expect(pauses).toBeGreaterThanOrEqual(Math.min(text.length / run, 1));
    }
  });

  it('makes a long text in many tasks', async () => {
    const text = 'a log line\r\n'.repeat(5000);
    let pauses = 0;
    await docInPieces(text, 4096, async () => {
      pauses++;
    });
    expect(pauses).toBeGreaterThan(2 * (text.length / 4096) - 2);
  });
});

/** A small random number generator, so that a failure can be run again. */
function random(seed: number) {
  return (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
}

describe('the text after changes to its document', () => {
  it.each(texts)('%s: edits anywhere, one or several at a time, give the text the document holds', (_name, text) => {
    const pick = random(text.length + 7);
    const { doc, lineBreak } = docNow(text);
    let state = EditorState.create({ doc, extensions: EditorState.lineSeparator.of(lineBreak) });
    let known = text;
    let before = state.doc;
    let changes = state.changes([]);
    const inserts = ['', 'X', lineBreak, `a${lineBreak}b`, '\n', '\r', `${lineBreak}${lineBreak}`];
    for (let round = 0; round < 300; round++) {
      const length = state.doc.length;
      const spans = Array.from({ length: 1 + pick(3) }, () => {
        const from = pick(length + 1);
        return { from, to: Math.min(length, from + pick(4)), insert: inserts[pick(inserts.length)]! };
      }).sort((a, b) => a.from - b.from);
      // Changes of one transaction do not overlap.
      const apart = spans.filter((s, i) => i === 0 || s.from >= spans[i - 1]!.to);
      const tr = state.update({ changes: apart } as TransactionSpec);
      changes = changes.compose(tr.changes);
      state = tr.state;
      // Handed up now and then, as the editor does once typing pauses.
      if (pick(3) === 0) {
        known = textAfter(known, before, changes, lineBreak);
        expect(known).toBe(state.sliceDoc());
        before = state.doc;
        changes = state.changes([]);
      }
    }
    expect(textAfter(known, before, changes, lineBreak)).toBe(state.sliceDoc());
  });
});
