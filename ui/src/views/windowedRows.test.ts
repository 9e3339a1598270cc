import { describe, expect, it } from 'vitest';
import { itemsInBand, itemStarts, OVERSCAN_ROWS, rowWindow } from './windowedRows';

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

describe('itemsInBand', () => {
  // Items of 50, 400, 50, 50 and 1,000 px: they start at 0, 50, 450, 500 and 550; the list is 1,550 px.
  const heights = [50, 400, 50, 50, 1000];
  const starts = itemStarts(heights.length, (i) => heights[i]!);

  it('places each item below the one before', () => {
    expect(Array.from(starts)).toEqual([0, 50, 450, 500, 550, 1550]);
  });

  it.each([
    ['the top', 0, 100, { first: 0, last: 2 }],
    ['inside one tall item only', 100, 400, { first: 1, last: 2 }],
    ['from where one item ends to where the next ends', 450, 500, { first: 2, last: 3 }],
    ['a band that reaches the next item by a pixel', 460, 501, { first: 2, last: 4 }],
    ['inside the last item', 1000, 1200, { first: 4, last: 5 }],
    ['above the list', -900, -100, { first: 0, last: 0 }],
    ['below the list', 1600, 2000, { first: 5, last: 5 }],
  ])('%s', (_what, top, bottom, expected) => {
    expect(itemsInBand(starts, top, bottom)).toEqual(expected);
  });

  it('an empty list has nothing in any band', () => {
    expect(itemsInBand(itemStarts(0, () => 10), 0, 100)).toEqual({ first: 0, last: 0 });
  });
});
