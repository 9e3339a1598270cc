// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { DiffFileResult, DiffLine, DiffTextLine } from '../bridge/records';
import { modalBody, modalLines } from './modalBody';
import { buildAnnotatedRows } from '../diff/rows';
import { insertedAndChangedLog } from '../test/bigTextRecords';

const line = (tag: DiffTextLine['tag'], value: string, o: number | null, n: number | null): DiffLine => ({ tag, old_lineno: o, new_lineno: n, value });

function file(extra: Partial<DiffFileResult> = {}): DiffFileResult {
  return {
    path: 'a.txt',
    change_type: 'Modified',
    old_content: 'a\n',
    new_content: 'b\n',
    old_content_base64: null,
    new_content_base64: null,
    diff: { lines: [line('delete', 'a\n', 1, null), line('insert', 'b\n', null, 1)], old_count: 1, new_count: 1 },
    ...extra,
  };
}

describe('modalBody', () => {
  it.each([
    ['loading wins over everything', file(), true, 'err', 'loading'],
    ['an error', null, false, 'file has no changes: a.txt', 'error'],
    ['a zero byte in the old text', file({ old_content: 'x\u0000' }), false, null, 'binary'],
    ['a line diff', file(), false, null, 'annotated'],
    ['no line diff and not binary to the page', file({ diff: null }), false, null, 'none'],
  ] as const)('%s', (_name, f, loading, error, body) => {
    expect(modalBody(f, loading, error)).toBe(body);
  });
});

describe('modalLines', () => {
  it('joins a deletion and an insertion separated by unchanged lines into one replace row when only changes are shown', () => {
    const f = file({
      diff: {
        lines: [line('delete', 'gone\n', 1, null), line('equal', 's1\n', 2, 1), line('equal', 's2\n', 3, 2), line('insert', 'new\n', null, 3)],
        old_count: 1,
        new_count: 1,
      },
    });
    expect(buildAnnotatedRows(modalLines(f, false)).map((r) => r.type)).toEqual(['delete', 'equal', 'equal', 'insert']);
    expect(buildAnnotatedRows(modalLines(f, true))).toEqual([{ type: 'replace', deleted: 'gone\n', inserted: 'new\n', lineno: 3 }]);
  });

  it("keeps only the changed rows of a big text's record: its skip rows are no changes", () => {
    const rows = buildAnnotatedRows(modalLines(insertedAndChangedLog(), true));
    expect(rows).toEqual([
      { type: 'insert', text: 'ADDED\n', lineno: 6 },
      { type: 'replace', deleted: '00000500 alpha\n', inserted: '00000500 CHANGED\n', lineno: 501 },
    ]);
  });

  it('changes nothing for a new file, whose lines are all insertions', () => {
    const f = file({ diff: { lines: [line('insert', 'x\n', null, 1), line('insert', 'y\n', null, 2)], old_count: 0, new_count: 2 } });
    expect(modalLines(f, true)).toEqual(modalLines(f, false));
  });
});
