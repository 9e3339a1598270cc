// @vitest-environment node
import { expect, it } from 'vitest';
import { formatBytes } from './sizeText';

it.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.00 KiB'],
  [1152, '1.13 KiB'],
  [10239, '10.00 KiB'],
  [10240, '10.0 KiB'],
  [1048575, '1024.0 KiB'],
  [1048576, '1.00 MiB'],
  [5 * 1024 ** 3, '5.00 GiB'],
  [2 ** 40, '1024.0 GiB'],
])('formatBytes(%i) is %s', (count, text) => {
  expect(formatBytes(count)).toBe(text);
});
