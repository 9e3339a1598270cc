import { describe, expect, it } from 'vitest';
import { SearchCursor } from '@codemirror/search';
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { findBackward, findForward, nextMatch, previousMatch, type Match } from './editorSearch';

/** Every match of `needle` in `doc`, overlapping ones too, as the editor's own search cursor finds them. */
function oracle(doc: Text, needle: string, caseSensitive: boolean): Match[] {
  const lower = (x: string) => x.toLowerCase();
  const cursor = new SearchCursor(doc, caseSensitive ? needle : lower(needle), 0, doc.length, caseSensitive ? undefined : lower);
  const out: Match[] = [];
  for (cursor.nextOverlapping(); !cursor.done; cursor.nextOverlapping()) {
    out.push({ from: cursor.value.from, to: cursor.value.to });
  }
  return out;
}

function randomDoc(seed: number): Text {
  let x = seed;
  const rand = (n: number) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % n;
  };
  const letters = 'aAbB ';
  return Text.of(Array.from({ length: 1 + rand(40) }, () => Array.from({ length: rand(12) }, () => letters[rand(letters.length)]).join('')));
}

describe('finding a plain word in a big text', () => {
  it('finds what the editor\'s own cursor finds, forwards and backwards, from every place, in both cases', () => {
    for (let seed = 1; seed <= 60; seed++) {
      const doc = randomDoc(seed);
      for (const needle of ['a', 'ab', 'Ab', 'aa', 'b a', 'B']) {
        for (const caseSensitive of [true, false]) {
          const all = oracle(doc, needle, caseSensitive);
          for (let at = 0; at <= doc.length; at++) {
            const context = `${seed} ${needle} ${caseSensitive} ${at}`;
            expect(findForward(doc, needle, caseSensitive, at), context).toEqual(all.find((m) => m.from >= at) ?? null);
            expect(findBackward(doc, needle, caseSensitive, at), context).toEqual(all.filter((m) => m.to <= at).pop() ?? null);
          }
        }
      }
    }
  });

  it('leaves a piece of other letters to the editor\'s own search, which finds "a" in "ä"', () => {
    const doc = Text.of(['xyz', 'b ä', 'A']);
    expect(findForward(doc, 'a', false, 0)).toEqual({ from: 6, to: 7 });
    expect(findBackward(doc, 'a', true, 9)).toEqual({ from: 6, to: 7 });
  });

  it.each([
    ['the next after the selection', 3, 3, { from: 8, to: 11 }, { from: 0, to: 3 }],
    ['round past the end', 9, 9, { from: 0, to: 3 }, { from: 0, to: 3 }],
    ['none but the one selected', 0, 3, { from: 8, to: 11 }, { from: 8, to: 11 }],
  ])('%s', (_name, from, to, next, previous) => {
    const state = EditorState.create({ doc: 'abc\nxyz\nABC\n', selection: EditorSelection.single(from, to) });
    expect(nextMatch(state, 'abc', false)).toEqual(next);
    expect(previousMatch(state, 'abc', false)).toEqual(previous);
    expect(nextMatch(state, 'nothing', false)).toBeNull();
  });

  it('finds a word far into 16 MiB read a piece at a time', () => {
    const lines = Array.from({ length: 200000 }, (_, k) => `line ${k} of a long log, with some words to pass`);
    const doc = Text.of(lines);
    const at = lines.slice(0, 199990).reduce((n, l) => n + l.length + 1, 0);
    expect(findForward(doc, 'LINE 199990 ', false, 0)).toEqual({ from: at, to: at + 'line 199990 '.length });
    expect(findBackward(doc, 'line 5 of', true, doc.length)).toEqual({ from: lines.slice(0, 5).reduce((n, l) => n + l.length + 1, 0), to: lines.slice(0, 5).reduce((n, l) => n + l.length + 1, 0) + 9 });
  });
});
