// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { blockRows } from './alignedRows';

/** Rows as "base ours theirs", a line's index or "-" where the side has none. */
const sketch = (rows: ReturnType<typeof blockRows>) =>
  rows.map((r) => [r.base, r.ours, r.theirs].map((k) => (k < 0 ? '-' : String(k))).join(' '));

describe('the shared rows of a block', () => {
  it.each([
    ['every line paired', 2, [0, 1], [0, 1], ['0 0 0', '1 1 1']],
    ['the target inserts a line, the source deletes one', 3, [0, -1, 1, 2], [0, 2], ['0 0 0', '- 1 -', '1 2 -', '2 3 1']],
    ['each side inserts where the other does: the two share a row', 1, [-1, 0], [-1, 0], ['- 0 0', '0 1 1']],
    ['a removed base line stands before the lines inserted in its place', 3, [0, -1, 2], [0, 1, 2], ['0 0 0', '1 - 1', '- 1 -', '2 2 2']],
    ['lines added after the last paired line', 1, [0, -1, -1], [0, -1], ['0 0 0', '- 1 1', '- 2 -']],
    ['no base lines at all', 0, [-1, -1], [-1], ['- 0 0', '- 1 -']],
    ['nothing paired', 2, [-1], [-1, -1, -1], ['0 - -', '1 - -', '- 0 0', '- - 1', '- - 2']],
  ] as const)('%s', (_name, base, ours, theirs, rows) => {
    expect(sketch(blockRows(base, ours, theirs))).toEqual(rows);
  });
});
