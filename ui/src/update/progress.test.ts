import { describe, expect, it } from 'vitest';
import { downloadPercent, formatDownloadSize } from './progress';

describe('formatDownloadSize', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1.0 KiB'],
    [1536, '1.5 KiB'],
    [1_048_576, '1.0 MiB'],
    [1_572_864, '1.5 MiB'],
    [10_485_760, '10.0 MiB'],
    [2 ** 41, '2048.0 GiB'],
  ])('%d gives %s', (n, text) => {
    expect(formatDownloadSize(n)).toBe(text);
  });
});

describe('downloadPercent', () => {
  it.each([
    [100, null, null],
    [100, 0, null],
    [100, -1, null],
    [0, 1000, 0],
    [333, 1000, 33],
    [335, 1000, 34],
    [1500, 1000, 100],
  ])('%d of %s gives %s', (downloaded, total, percent) => {
    expect(downloadPercent(downloaded, total)).toBe(percent);
  });
});
