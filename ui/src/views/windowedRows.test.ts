import { describe, expect, it } from 'vitest';
import { OVERSCAN_ROWS, rowWindow } from './windowedRows';

describe('rowWindow', () => {
  it.each([
    ['the top of a long list', 60000, 0, 128, { first: 0, last: 6 + OVERSCAN_ROWS }],
    ['scrolled into the middle', 60000, 20 * 1000 + 20, 128, { first: 1000 - OVERSCAN_ROWS, last: 1007 + OVERSCAN_ROWS }],
    ['a short list is drawn whole', 3, 0, 128, { first: 0, last: 3 }],
    ['scrolled past the end of a list that shrank', 5, 5000, 128, { first: 5, last: 5 }],
  ])('%s', (_what, count, scrollTop, height, expected) => {
    // A 20 px header above rows of 20 px.
    expect(rowWindow(count, 20, 20, scrollTop, height)).toEqual(expected);
  });
});
